#!/usr/bin/env python3
"""Device simulator: plays the device side of the TCP protocol for tests of the network library.

Prints one JSON line with its ports on stdout, then serves until SIGTERM/SIGINT, the control
channel's shutdown operation, or (with --watch-stdin) the end of its standard input.
See README.md for the control channel.
"""

import argparse
import json
import os
import random
import resource
import signal
import sys
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from devsim.payloads import DescriptionError  # noqa: E402
from devsim.simulator import Simulator  # noqa: E402


def _arguments(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--config", help="JSON file: {accounts, max_users, device}")
    parser.add_argument("--config-json", help="the same as JSON text")
    parser.add_argument("--accounts", help='JSON list, e.g. [{"user": "admin", "password": "x"}]')
    parser.add_argument("--max-users", type=int, help="live sessions the device accepts")
    parser.add_argument("--device", help="JSON object of device record fields (README.md)")
    parser.add_argument("--seed", type=int, help="seed of session ids and generated data")
    parser.add_argument("--ipv6", action="store_true", help="also listen on ::1")
    parser.add_argument("--watch-stdin", action="store_true",
                        help="stop when standard input ends (the parent has gone)")
    return parser.parse_args(argv)


def _config(args) -> dict:
    config = {}
    if args.config:
        with open(args.config, encoding="utf-8") as file:
            config = json.load(file)
    if args.config_json:
        config = json.loads(args.config_json)
    if args.accounts:
        config["accounts"] = json.loads(args.accounts)
    if args.max_users is not None:
        config["max_users"] = args.max_users
    if args.device:
        config["device"] = json.loads(args.device)
    return config


def _watch_stdin(stopped: threading.Event) -> None:
    while os.read(sys.stdin.fileno(), 4096):
        pass
    stopped.set()


def _raise_descriptor_limit() -> None:
    """Every connection takes a few descriptors: --max-users in the hundreds needs more
    than the usual soft limit of 1024."""
    _, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    try:
        resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    except (ValueError, OSError):
        pass  # an unlimited hard limit: the kernel's own ceiling holds


def main(argv=None) -> int:
    args = _arguments(argv)
    _raise_descriptor_limit()
    seed = args.seed if args.seed is not None else random.randrange(1 << 31)
    try:
        sim = Simulator(_config(args), seed, args.ipv6)
    except (DescriptionError, ValueError, TypeError, OSError) as error:
        print(f"devicesim: bad configuration: {error}", file=sys.stderr)
        return 2
    for number in (signal.SIGTERM, signal.SIGINT):
        signal.signal(number, lambda *_: sim.stopped.set())
    print(json.dumps(sim.start()), flush=True)
    if args.watch_stdin:
        threading.Thread(target=_watch_stdin, args=(sim.stopped,), name="stdin",
                         daemon=True).start()
    while not sim.stopped.wait(0.5):
        pass
    sim.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
