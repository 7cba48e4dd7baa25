#!/usr/bin/env python3
"""The whole suite end to end through the desktop host: headless Chromium
opens the test page (tools/hostdemo/page.html), which connects to lumoplayer
over ws and wss (the test CA trusted in the browser's certificate store),
logs in to the device simulator through the host, makes an item, starts its
preview and asks for pushes. lumoplayer runs on a private X server (Xvfb)
with a stand-in browser window; a screenshot must show the device's picture
in the item over that window. Ends with the host's orderly exit.

    host_e2e_test.py --program build/bin/lumoplayer [--keep FOLDER]
"""

import argparse
import os
import queue
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools", "hostdemo"))
import run_host  # noqa: E402
import run_demo  # noqa: E402  (through run_host's path)

GUARD = 60  # seconds, the bound of every wait
SCREEN = (800, 600)
BROWSER = (60, 40, 560, 420)  # the stand-in browser window: x, y, width, height
BROWSER_COLOUR = (0x00, 0xC0, 0x00)
ITEM = (100, 60, 352, 308)
# The simulator's colour bars in the item's picture: x offset in the item, colour.
BARS = [(20, (255, 0, 0)), (150, (255, 255, 0)), (200, (0, 0, 255)), (330, (0, 255, 255))]
VERSION = "<GetPlayVersion info='RIMOX.RimoxCtrl.2524' />"
CHROMIUM_FLAGS = ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
                  "--no-first-run", "--disable-background-networking",
                  "--disable-component-update", "--disable-sync"]

failures = []


def check(condition, message):
    print(("ok: " if condition else "FAILED: ") + message, flush=True)
    if not condition:
        failures.append(message)
    return condition


def wait_until(predicate, what, guard=GUARD):
    """Polls predicate until it holds or the guard ends (a screenshot or a
    query a pass: nothing to be told of these events)."""
    deadline = time.monotonic() + guard
    while time.monotonic() < deadline:
        if predicate():
            return check(True, what)
        time.sleep(0.1)
    return check(False, what)


def screenshot(display, folder):
    """The screen as rows of RGB bytes; also kept as screen.png in folder."""
    xwd = os.path.join(folder, "screen.xwd")
    with open(xwd, "wb") as out:
        if subprocess.run(["xwd", "-root", "-silent", "-display", display], stdout=out).returncode:
            return None
    raw = subprocess.run(["convert", "xwd:" + xwd, "-depth", "8", "rgb:-"], capture_output=True)
    subprocess.run(["convert", "xwd:" + xwd, os.path.join(folder, "screen.png")])
    return raw.stdout if len(raw.stdout) == SCREEN[0] * SCREEN[1] * 3 else None


def pixel(raw, x, y):
    at = (y * SCREEN[0] + x) * 3
    return tuple(raw[at:at + 3])


def near(a, b, tolerance=40):
    return all(abs(p - q) <= tolerance for p, q in zip(a, b))


def picture_shown(display, folder):
    raw = screenshot(display, folder)
    if not raw:
        return False
    y = ITEM[1] + 100
    bars = all(near(pixel(raw, ITEM[0] + dx, y), colour) for dx, colour in BARS)
    # The stand-in window outside the item is untouched.
    outside = near(pixel(raw, BROWSER[0] + BROWSER[2] - 20, BROWSER[1] + BROWSER[3] - 20),
                   BROWSER_COLOUR, 8)
    return bars and outside


def trust_ca(home, ca):
    """The CA trusted by the browser of this home, with the line make host prints."""
    subprocess.run(["bash", "-c", run_host.trust_line(ca)], env=dict(os.environ, HOME=home),
                   stdin=subprocess.DEVNULL, timeout=GUARD, check=True)


def preview_open(control_port):
    answer = run_demo.control(control_port, {"op": "connections", "id": 7})
    return any(c.get("role") == "preview" and c.get("open") for c in answer.get("result", []))


def run(args, folder):
    external = os.path.join(folder, "external")
    run_host.make_certificates(external)
    xvfb, display = run_host.start_xvfb("%dx%d" % SCREEN)
    stand_in = sim = host = server = chromium = None
    try:
        image = os.path.join(folder, "browser.png")
        subprocess.run(["convert", "-size", "%dx%d" % BROWSER[2:], "xc:#00C000", image], check=True)
        stand_in = subprocess.Popen(["display", "-display", display, "-geometry",
                                     "+%d+%d" % BROWSER[:2], "-title", "stand-in browser", image])
        wait_until(lambda: (lambda raw: raw and near(pixel(raw, 300, 300), BROWSER_COLOUR, 8))(
            screenshot(display, folder)), "the stand-in browser window is shown")

        sim, sim_port, firmware, control_port = run_host.start_device(folder)

        host = run_host.Host(args.program, folder, run_host.ANY_PORTS, display)
        ports = host.wait_listening()
        server = run_host.PageServer(0)
        urls = ["ws://127.0.0.1:%d/" % ports[""], "wss://localhost:%d/" % ports["TLS"]]
        url = server.url(urls, ("127.0.0.1", sim_port), x=ITEM[0], y=ITEM[1], width=ITEM[2],
                         height=ITEM[3], upgrade=firmware)

        home = os.path.join(folder, "home")
        trust_ca(home, os.path.join(external, "root.pem"))
        env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
        env["HOME"] = home
        # Its singleton's socket folder, which it leaves behind when ended, goes with the folder.
        env["TMPDIR"] = folder
        chromium = subprocess.Popen(["chromium"] + CHROMIUM_FLAGS +
                                    ["--user-data-dir=" + os.path.join(folder, "chromium"), url],
                                    env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        events = []
        deadline = time.monotonic() + GUARD
        while time.monotonic() < deadline:
            try:
                events.append(server.events.get(timeout=max(0.1, deadline - time.monotonic())))
            except queue.Empty:
                break
            if sum(e.get("text") == VERSION for e in events) >= len(urls) + 1:
                break
        opened = {e.get("text") for e in events if e.get("kind") == "open"}
        check(set(urls) <= opened, "the page connected over ws and wss")
        check(not any(e.get("kind") in ("error", "close") for e in events),
              "no connection failed or closed")
        check(sum(e.get("text") == VERSION for e in events) >= len(urls) + 1,
              "the page had every GetPlayVersion answered")
        wait_until(lambda: preview_open(control_port),
                   "the host logged in to the simulator and opened the preview")
        wait_until(lambda: picture_shown(display, folder),
                   "the screenshot shows the item's picture over the stand-in browser")
        # Pushes: the upgrade's progress, ending with its outcome.
        def texts(kind=None):
            while not server.events.empty():
                events.append(server.events.get())
            return [e.get("text", "") for e in events if kind is None or e.get("kind") == kind]

        def pushes():
            return [text for text in texts() if text.startswith("<Upgrade ")]
        wait_until(lambda: "<UpdateSys status='0' />" in texts("frame"),
                   "the page started the upgrade")
        wait_until(lambda: "<Upgrade type='2' percent='100' />" in pushes() and
                   any(p.startswith("<Upgrade type='3'") for p in pushes()),
                   "the page received the upgrade's pushes up to its outcome")
        received = pushes()
        check(received[-1:] == ["<Upgrade type='3' success='1' reboot='1' />"],
              "the pushes came in order and end with the upgrade's success: %s" % received)
        # What make host's terminal shows is what the page lists, line for line.
        numbers = [e.get("seq") for e in events]
        check(numbers == list(range(1, len(events) + 1)),
              "the page's lines reached its server in the page's order: %s" % numbers)
    finally:
        if chromium:
            chromium.terminate()
            chromium.wait(timeout=GUARD)
        if server:
            server.close()
        if host:
            check(host.stop(timeout=GUARD) == 0, "the host ended in order (exit status 0)")
        if sim:
            sim.stdin.close()
            sim.wait(timeout=GUARD)
        if stand_in:
            stand_in.terminate()
            stand_in.wait(timeout=GUARD)
        xvfb.terminate()
        xvfb.wait(timeout=GUARD)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--keep", help="a folder to keep the screenshot and files in")
    args = parser.parse_args()
    for tool in ("chromium", "certutil", "Xvfb", "xwd", "convert", "display"):
        if not shutil.which(tool):
            print("%s is missing (scripts/install-deps installs it)" % tool)
            return 1
    folder = args.keep or tempfile.mkdtemp(prefix="host-e2e-")
    os.makedirs(folder, exist_ok=True)
    try:
        run(args, folder)
    finally:
        if not args.keep:
            shutil.rmtree(folder, ignore_errors=True)
    print("%d passed, %d failed" % (0 if failures else 1, 1 if failures else 0))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
