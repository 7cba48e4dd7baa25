#!/usr/bin/env python3
"""Live viewer demonstration: starts the device simulator with an H.264 + G.711 stream in a loop
and runs liveview against it until interrupted. --video picks another video of the simulator's
media (h265_cif for H.265; --media-dir names another folder of media in the simulator's form).
With --host, liveview connects to that device instead and no simulator is started. Other
arguments go to liveview unchanged. With --simulator-only, it prints the simulator's JSON line and
serves until its standard input ends or Ctrl-C.
"""

import argparse
import json
import os
import signal
import socket
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
SIMULATOR = os.path.join(HERE, "..", "devicesim", "devicesim.py")
USER = "admin"
PASSWORD = "123456"
MAX_USERS = 64


def control(port: int, request: dict) -> dict:
    with socket.create_connection(("127.0.0.1", port), timeout=10) as conn:
        conn.sendall((json.dumps(request) + "\n").encode())
        answer = conn.makefile().readline()
    reply = json.loads(answer)
    if not reply.get("ok"):
        raise RuntimeError(f"device simulator refused {request['op']}: {reply.get('error')}")
    return reply


def start_simulator(video: str, media_dir: str) -> tuple:
    accounts = json.dumps([{"user": USER, "password": PASSWORD}])
    sim = subprocess.Popen([sys.executable, SIMULATOR, "--accounts", accounts, "--max-users",
                            str(MAX_USERS), "--watch-stdin"],
                           stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    line = sim.stdout.readline()
    ports = json.loads(line)
    source = {"fixture": video, "dir": os.path.abspath(media_dir)} if media_dir else video
    try:
        control(ports["control_port"], {"op": "set_stream", "id": 1, "source": [source, "alaw"],
                                        "loop": True})
    except RuntimeError:
        sim.stdin.close()
        sim.wait(timeout=10)
        raise
    return sim, ports["tcp_port"], line


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--viewer", help="the liveview program")
    parser.add_argument("--host", help="a device to view instead of the simulator")
    parser.add_argument("--simulator-only", action="store_true")
    parser.add_argument("--video", default="h264_cif",
                        help="the simulator's video: h264_cif (default), h265_cif, h264_720p, "
                             "mjpeg_qcif, or a name of --media-dir")
    parser.add_argument("--media-dir", help="a folder of media.json and indexed streams")
    args, rest = parser.parse_known_args()
    try:
        return run(args, rest, parser)
    except RuntimeError as error:
        print(f"run_demo: {error}", file=sys.stderr)
        return 2


def run(args, rest, parser) -> int:
    if args.simulator_only:
        sim, _, line = start_simulator(args.video, args.media_dir)
        print(line, end="", flush=True)
        try:
            while sys.stdin.read(4096):
                pass
        except KeyboardInterrupt:  # Ctrl-C reaches the simulator too; it stops by itself
            pass
        sim.stdin.close()
        return sim.wait(timeout=10)
    if not args.viewer:
        parser.error("--viewer is required")
    sim = None
    if args.host:
        command = [args.viewer, "--host", args.host] + rest
    else:
        sim, port, _ = start_simulator(args.video, args.media_dir)
        command = [args.viewer, "--host", "127.0.0.1", "--port", str(port), "--user", USER,
                   "--password", PASSWORD] + rest
    viewer = subprocess.Popen(command)
    # Ctrl-C reaches both processes; the viewer takes its snapshot and ends.
    signal.signal(signal.SIGINT, lambda *_: viewer.send_signal(signal.SIGINT))
    result = viewer.wait()
    if sim:
        sim.stdin.close()
        sim.wait(timeout=10)
    return result


if __name__ == "__main__":
    sys.exit(main())
