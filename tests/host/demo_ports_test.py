#!/usr/bin/env python3
"""The host demo (tools/hostdemo/run_host.py, `make host`) when a port it
needs is in use, as when `make host` runs a second time: it names the port
and what to do, starts nothing (no simulator, no lumoplayer that would end
the running one) and ends with status 1, without a Python traceback.

    demo_ports_test.py --program build/bin/lumoplayer
"""

import argparse
import os
import socket
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
RUN_HOST = os.path.join(HERE, "..", "..", "tools", "hostdemo", "run_host.py")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    args = parser.parse_args()
    failures = []
    with socket.socket() as holder, tempfile.TemporaryDirectory() as folder:
        holder.bind(("127.0.0.1", 0))
        holder.listen(1)
        port = holder.getsockname()[1]
        # The system's ports for lumoplayer: only the page's port can be taken.
        demo = subprocess.run([sys.executable, RUN_HOST, "--program", args.program,
                               "--folder", folder, "--any-ports", "--page-port", str(port)],
                              capture_output=True, text=True, timeout=60)
        said = demo.stdout + demo.stderr
        print(said)
        for ok, what in [
                (demo.returncode == 1, "exit status 1 (%d)" % demo.returncode),
                ("host: port %d (the test page's web server) is in use." % port in said,
                 "the port and its use named"),
                ('make host ARGS="--any-ports --page-port %d"' % (port + 1) in said,
                 "the option that picks other ports"),
                ("Traceback" not in said, "no traceback"),
                (os.listdir(folder) == [], "nothing started, nothing made")]:
            print(("ok: " if ok else "FAILED: ") + what)
            if not ok:
                failures.append(what)
    print("%d passed, %d failed" % (5 - len(failures), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
