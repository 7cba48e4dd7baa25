#!/usr/bin/env python3
"""The desktop host with a device and a page: starts the device simulator
(H.264 + G.711 in a loop), lumoplayer and a small web server with the test
page (page.html), and prints the page's address. The page logs in to the
simulator through the host, makes an item, starts its preview, starts a
firmware upgrade of the simulator (its progress comes back as pushes) and
lists the host's replies and pushes; this script prints them too. Ctrl-C
ends it all.

The host shows its items on DISPLAY; without one it runs headless, its
items top-level windows in memory at the page's position.
wss:// needs the test CA (FOLDER/external/root.pem) trusted by the browser;
the script prints the certutil command that does it for Chromium.

The functions are also the end-to-end test's (tests/e2e/host_e2e_test.py).
"""

import argparse
import errno
import http.server
import json
import os
import queue
import re
import shlex
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tools", "liveview"))
import run_demo  # noqa: E402  (the simulator's start)

LISTENER = re.compile(r"^listener started at(?: \((.*)\))?: (\S+):(\d+)\.\.$")
DEFAULT_PORTS = "ws=51234,ws6=52234,wss=51235,wss6=52235,wssall=51239,tcp=50001"
ANY_PORTS = "ws=0,ws6=0,wss=0,wss6=0,wssall=0,tcp=0"
# Where each of lumoplayer's usual listeners binds.
LISTENER_ADDRESSES = {"ws": "127.0.0.1", "ws6": "::1", "wss": "127.0.0.1", "wss6": "::1",
                      "wssall": "0.0.0.0", "tcp": "127.0.0.1"}
ADVICE = ("  End what holds it (a `make host` ends with Ctrl-C in its terminal), or run this one\n"
          "  beside it on ports the system picks: make host ARGS=\"--any-ports --page-port %d\"")


def in_use(address, port):
    """True when a listener of this address and port could not be made now."""
    family = socket.AF_INET6 if ":" in address else socket.AF_INET
    with socket.socket(family, socket.SOCK_STREAM) as probe:
        probe.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            probe.bind((address, port))
        except OSError as error:
            return error.errno == errno.EADDRINUSE
    return False


def busy_ports(page_port, any_ports):
    """What the demo would listen on that is in use: (port, what) pairs."""
    busy = []
    if in_use("127.0.0.1", page_port):
        busy.append((page_port, "the test page's web server"))
    if not any_ports:
        for item in DEFAULT_PORTS.split(","):
            name, port = item.split("=")
            if in_use(LISTENER_ADDRESSES[name], int(port)):
                busy.append((int(port), "lumoplayer's %s listener" % name))
    return busy


def trust_line(ca):
    """The command that makes Chromium (its NSS store) trust the CA file."""
    return ('mkdir -p $HOME/.pki/nssdb && certutil -d sql:$HOME/.pki/nssdb -A -t "C,," '
            '-n "lumoplayer test CA" -i %s' % shlex.quote(ca))


def make_certificates(folder):
    subprocess.run([os.path.join(ROOT, "scripts", "make-test-certs"), folder], check=True)


def start_xvfb(size="1024x768"):
    """A private X server; (process, display name)."""
    read, write = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", size + "x24",
                             "-nolisten", "tcp"], pass_fds=(write,), stderr=subprocess.DEVNULL)
    os.close(write)
    with os.fdopen(read) as numbers:
        number = numbers.readline().strip()
    if not number:
        xvfb.kill()
        raise RuntimeError("Xvfb did not start")
    return xvfb, ":" + number


def start_device(folder):
    """The simulator, ready for an upgrade: it names its own port as the
    upgrade port (configuration 25), so an upgrade a page starts runs and
    reports its progress. (process, port, firmware file, control port)."""
    sim, sim_port, line = run_demo.start_simulator("h264_cif", None)
    control_port = json.loads(line)["control_port"]
    config = bytearray(76)
    config[10:12] = sim_port.to_bytes(2, "little")
    try:
        run_demo.control(control_port, {"op": "set_answer", "id": 8, "command": 404,
                                        "key": "25/0", "payload": {"hex": config.hex()}})
    except RuntimeError:
        sim.stdin.close()
        sim.wait(timeout=10)
        raise
    firmware = os.path.join(folder, "firmware.bin")
    with open(firmware, "wb") as out:
        out.write(b"ABUF" + bytes(range(256)) * 64)
    return sim, sim_port, firmware, control_port


class Host:
    """lumoplayer as a child process; its output lines are echoed and kept."""

    def __init__(self, program, folder, ports=ANY_PORTS, display=None, echo=True, runtime=None,
                 own_certificates=False):
        """runtime: the folder of the one-copy lock (default folder); a copy
        started with the same one ends the copy that holds it. The
        certificates are those of FOLDER/external, or with own_certificates
        the program's own (its "external" folder)."""
        env = dict(os.environ)
        env.pop("LUMOPLAYER_CERTIFICATE_FOLDER", None)
        if not own_certificates:
            env["LUMOPLAYER_CERTIFICATE_FOLDER"] = os.path.join(folder, "external")
        env.update({"LUMOPLAYER_PORTS": ports,
                    "XDG_RUNTIME_DIR": runtime or folder,
                    "XDG_CONFIG_HOME": os.path.join(folder, "config"),
                    "XDG_DATA_HOME": os.path.join(folder, "data"), "SDL_AUDIODRIVER": "dummy"})
        env.pop("DISPLAY", None)
        env.pop("LUMO_DISPLAY", None)
        if display:
            env["DISPLAY"] = display
        else:
            env["LUMO_DISPLAY"] = "headless"
        self.lines = queue.Queue()
        self.output = []
        self.ports = {}
        self.process = subprocess.Popen([program], env=env, stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT, text=True, errors="replace")
        self._echo = echo
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        for line in self.process.stdout:
            self.output.append(line)
            if self._echo:
                sys.stdout.write("host: " + line)
                sys.stdout.flush()
            self.lines.put(line.rstrip("\n"))
        self.lines.put(None)

    def wait_listening(self, timeout=60):
        """The listeners' ports by label ("", "TLS", "TCP" ...); raises when one failed."""
        while True:
            line = self.lines.get(timeout=timeout)
            if line is None or line.startswith("ERROR"):
                raise RuntimeError("the host's listeners did not start: %s" % line)
            match = LISTENER.match(line)
            if match:
                self.ports[match.group(1) or ""] = int(match.group(3))
                if match.group(1) == "TLS, client certificates":
                    return self.ports

    def stop(self, timeout=30):
        """Ends the host as a signal does; its exit status."""
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
        try:
            return self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            return self.process.wait()
        finally:
            self._reader.join(timeout=10)
            if not self._reader.is_alive():
                self.process.stdout.close()


class PageServer(http.server.ThreadingHTTPServer):
    """Serves this folder; the page's events (POST /event) go to a queue."""

    def __init__(self, port=0, echo=True):
        self.events = queue.Queue()
        self.echo = echo
        super().__init__(("127.0.0.1", port), PageHandler)
        self.thread = threading.Thread(target=self.serve_forever, daemon=True)
        self.thread.start()

    def url(self, ws_urls, device, **extra):
        query = {"ws": ",".join(ws_urls), "device": "%s:%d" % device}
        query.update({k: str(v) for k, v in extra.items()})
        return "http://127.0.0.1:%d/page.html?%s" % (self.server_address[1],
                                                     urllib.parse.urlencode(query))

    def close(self):
        self.shutdown()
        self.server_close()


class PageHandler(http.server.SimpleHTTPRequestHandler):
    def __init__(self, *args, **kwargs):
        super().__init__(*args, directory=HERE, **kwargs)

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(min(length, 1 << 20))
        # Taken before it is answered: the page posts its next event only then,
        # so the events come in the page's order.
        if self.path == "/event":
            event = json.loads(body or b"{}")
            if self.server.echo:
                # One write a line: the posts are handled on threads of their own.
                sys.stdout.write("page: %s %s\n" % (event.get("kind"), event.get("text")))
                sys.stdout.flush()
            self.server.events.put(event)
        self.send_response(204)
        self.end_headers()

    def log_message(self, *args):
        pass


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True, help="the lumoplayer program")
    parser.add_argument("--folder", required=True, help="a folder for certificates and settings")
    parser.add_argument("--page-port", type=int, default=8080)
    parser.add_argument("--any-ports", action="store_true",
                        help="let the system pick the host's ports")
    args = parser.parse_args()
    # Nothing is started while a port is taken: a second lumoplayer would end
    # the first (one running copy per user), and the page's server could not listen.
    busy = busy_ports(args.page_port, args.any_ports)
    if busy:
        for port, what in busy:
            print("host: port %d (%s) is in use." % (port, what))
        print(ADVICE % (args.page_port + 1), flush=True)
        return 1
    os.makedirs(args.folder, exist_ok=True)
    external = os.path.join(args.folder, "external")
    if not os.path.exists(os.path.join(external, "root.pem")):
        make_certificates(external)
    display = os.environ.get("DISPLAY")
    if not display:
        print("host: no DISPLAY, the items are drawn in memory", flush=True)
    # Beside another demo, a lock folder of its own keeps that one's lumoplayer running.
    runtime = tempfile.mkdtemp(dir=args.folder) if args.any_ports else args.folder
    sim, sim_port, firmware, _ = start_device(args.folder)
    host = Host(args.program, args.folder, ANY_PORTS if args.any_ports else DEFAULT_PORTS,
                display, runtime=runtime)
    server = None
    try:
        ports = host.wait_listening()
        server = PageServer(args.page_port)
        device = ("127.0.0.1", sim_port)
        root = os.path.abspath(os.path.join(external, "root.pem"))
        ws = "ws://127.0.0.1:%d/" % ports[""]
        wss = "wss://localhost:%d/" % ports["TLS"]
        print("\nThe test page (ws):  %s" % server.url([ws], device, upgrade=firmware))
        print("The test page (wss): %s" % server.url([wss], device, upgrade=firmware))
        print("  (wss needs %s trusted as a CA by the browser; for Chromium, before it starts:\n"
              "  %s)" % (root, trust_line(root)))
        print("Ctrl-C ends the host, the simulator and the page's server.\n", flush=True)
        status = host.process.wait()
        print("host: lumoplayer has ended (exit status %d); a copy started later for the same\n"
              "  user and folder ends the one that runs." % status, flush=True)
    except KeyboardInterrupt:
        pass
    except (OSError, RuntimeError) as error:
        print("host: %s" % error)
        print(ADVICE % (args.page_port + 1), flush=True)
    finally:
        if server:
            server.close()
        stopped = host.stop()
        sim.stdin.close()
        sim.wait(timeout=10)
        if runtime != args.folder:
            shutil.rmtree(runtime, ignore_errors=True)
    return stopped if server else 1


def interrupt(*_):
    raise KeyboardInterrupt


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, interrupt)
    sys.exit(main())
