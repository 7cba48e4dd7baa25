#!/usr/bin/env python3
"""The installed tree as a program of one's own meets it: the build installed
with cmake --install into a temporary prefix; the C examples of the README's
"Using the libraries" (taken from the README itself) compiled with the
installed pkg-config files and run, one against the device simulator and one
on a recording; the installed lumoplayer, which registers the installed
control, creates it by its ProgID for a page's item and logs in to the
simulator through it.

    install_test.py --build BUILD --cc COMPILER [--cflags "FLAGS"]

FLAGS are the sanitizer options the build was made with: a program linked to
sanitized libraries must be sanitized too.
"""

import argparse
import json
import os
import re
import shlex
import struct
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tools", "hostdemo"))
import run_host  # noqa: E402
import run_demo  # noqa: E402  (through run_host's path)

GUARD = 60  # seconds, the bound of every wait
PUBLIC_LIBRARIES = ("libOlvNetSDK.so", "libOlvPlayerDll.so", "libOlvPlayerV4.so")
EXAMPLE = re.compile(r"```c\n(/\* (\w+\.c): .*?)```", re.S)
ARGS = None


def readme_examples():
    """{file name: source} of the C examples in the README's "Using the libraries"."""
    with open(os.path.join(ROOT, "README.md"), encoding="utf-8") as file:
        text = file.read()
    section = text.split("\n## Using the libraries\n", 1)[1].split("\n## ", 1)[0]
    return {name: source for source, name in EXAMPLE.findall(section)}


def run(command, env=None, timeout=GUARD):
    return subprocess.run(command, env=env, capture_output=True, text=True, timeout=timeout)


def framed_recording(h264, path):
    """The access units of an H.264 file (as ffprobe cuts them) written as a device's framed
    recording: each behind a 40-byte head of the marker, then big-endian frame number, time
    stamp and length, key or other frame, video, H.264, 25 pictures a second."""
    probe = run(["ffprobe", "-v", "error", "-f", "h264", "-show_entries", "packet=pos,size,flags",
                 "-of", "json", h264])
    with open(h264, "rb") as file:
        data = file.read()
    with open(path, "wb") as out:
        for number, packet in enumerate(json.loads(probe.stdout)["packets"], 1):
            pos, size = int(packet["pos"]), int(packet["size"])
            head = bytearray(40)
            head[0:10] = b"hhhhhzorat"
            struct.pack_into(">I", head, 10, number)
            struct.pack_into(">I", head, 18, (number - 1) * 40000)
            struct.pack_into(">I", head, 22, size)
            head[28] = 1 if "K" in packet["flags"] else 2
            head[32:35] = bytes([1, 1, 25])
            out.write(bytes(head) + data[pos:pos + size])


def wait_for_session(control_port):
    """True once the simulator holds a login session."""
    deadline = time.monotonic() + GUARD
    while time.monotonic() < deadline:
        if run_demo.control(control_port, {"op": "sessions", "id": 1})["result"]:
            return True
        time.sleep(0.1)
    return False


class InstalledTree(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory(prefix="lumo-install-")
        cls.prefix = os.path.join(cls.folder.name, "prefix")
        installed = run(["cmake", "--install", ARGS.build, "--prefix", cls.prefix], timeout=300)
        if installed.returncode != 0:
            raise RuntimeError("cmake --install failed:\n" + installed.stdout + installed.stderr)
        cls.libdir = os.path.dirname(cls.find("libOlvNetSDK.so"))
        cls.env = dict(os.environ, PKG_CONFIG_PATH=os.path.join(cls.libdir, "pkgconfig"))

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    @classmethod
    def find(cls, name):
        for folder, _, files in os.walk(cls.prefix):
            if name in files:
                return os.path.join(folder, name)
        raise AssertionError(f"{name} is not installed")

    def compile_example(self, name, package):
        source = os.path.join(self.folder.name, name)
        with open(source, "w", encoding="utf-8") as file:
            file.write(readme_examples()[name])
        flags = run(["pkg-config", "--cflags", "--libs", package], env=self.env)
        self.assertEqual(flags.returncode, 0, flags.stderr)
        program = source[:-2]
        # The installed tree is not where the loader looks: the programs name it.
        built = run([ARGS.cc, "-Wall", "-Wextra", "-Werror", *shlex.split(ARGS.cflags), source,
                     "-o", program, *shlex.split(flags.stdout), "-Wl,-rpath," + self.libdir],
                    env=self.env)
        self.assertEqual(built.returncode, 0, built.stdout + built.stderr)
        return program

    def test_every_elf_file_finds_its_libraries_from_its_own_folder(self):
        for folder, _, files in os.walk(self.prefix):
            for name in files:
                path = os.path.join(folder, name)
                if name.endswith(".so") or os.access(path, os.X_OK):
                    dynamic = run(["readelf", "-d", path]).stdout
                    paths = re.findall(r"\((?:RPATH|RUNPATH)\).*\[(.*)\]", dynamic)
                    with self.subTest(name):
                        self.assertEqual(len(paths), 1, dynamic)
                        self.assertTrue(all(p.startswith("$ORIGIN") for p in paths[0].split(":")),
                                        paths[0])
        for name in PUBLIC_LIBRARIES:
            self.assertEqual(os.path.dirname(self.find(name)), self.libdir)

    def test_the_network_example_logs_in_to_the_simulator_and_receives_its_stream(self):
        program = self.compile_example("netsdk_login.c", "olvnetsdk")
        simulator, port, _ = run_demo.start_simulator("h264_cif", None)
        try:
            result = run([program, "127.0.0.1", str(port)])
        finally:
            simulator.stdin.close()
            simulator.wait(timeout=GUARD)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        lines = result.stdout.splitlines()
        self.assertEqual(lines[0], "device SIMDEV-000000001, V1.0.4.3-build:20250717000000")
        blocks = re.fullmatch(r"(\d+) blocks in 2 s", lines[1])
        self.assertTrue(blocks and int(blocks.group(1)) > 0, result.stdout)

    def test_the_player_example_plays_a_recording_back(self):
        program = self.compile_example("play_recording.c", "olvplayerdll")
        recording = os.path.join(self.folder.name, "recording.dat")
        framed_recording(os.path.join(ROOT, "tests", "fixtures", "player", "video.h264"),
                         recording)
        result = run([program, recording], env=dict(os.environ, LUMO_DISPLAY="headless"))
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertEqual(result.stdout, "30 of 30 pictures, 64x64\n")

    def test_lumoplayer_creates_the_installed_control_by_its_progid(self):
        folder = self.folder.name
        run_host.make_certificates(os.path.join(folder, "external"))
        simulator, port, line = run_demo.start_simulator("h264_cif", None)
        host = run_host.Host(self.find("lumoplayer"), folder, echo=False)
        try:
            ws_port = host.wait_listening(GUARD)[""]
            commands = ["<Create x='0' y='0' width='352' height='288' />",
                        "<SetIdentity identity='MDphZG1pbjoxMjM0NTY=' />",  # 0:admin:123456
                        f"<Login serverip='127.0.0.1' serverport='{port}' />"]
            page = subprocess.Popen([sys.executable, os.path.join(ROOT, "tests", "host",
                                                                  "ws_peer.py"),
                                     f"ws://127.0.0.1:{ws_port}/"],
                                    stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, text=True)
            page.stdin.write("".join(json.dumps(c) + "\n" for c in commands))
            page.stdin.flush()
            self.assertTrue(wait_for_session(json.loads(line)["control_port"]),
                            "".join(host.output))
            page.stdin.close()
            page.wait(timeout=GUARD)
            self.assertEqual(host.stop(), 0, "".join(host.output))
        finally:
            host.stop()
            simulator.stdin.close()
            simulator.wait(timeout=GUARD)
        records = os.path.join(folder, "config", "lumo", "com-classes")
        libraries = set()
        for name in os.listdir(records):
            with open(os.path.join(records, name), encoding="utf-8") as record:
                libraries.update(line for line in record if line.startswith("library="))
        self.assertEqual(libraries, {f"library={os.path.join(self.libdir, 'libOlvPlayerV4.so')}\n"})


def main():
    global ARGS
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True)
    parser.add_argument("--cc", required=True)
    parser.add_argument("--cflags", default="")
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], *rest])


if __name__ == "__main__":
    main()
