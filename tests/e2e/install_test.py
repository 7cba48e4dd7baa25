#!/usr/bin/env python3
"""The installed tree as a new user meets it: the build installed with cmake
--install into a temporary prefix; its pkg-config files; the C examples of
the README's "Using the libraries" built and run with the README's own
commands (taken from the README itself), one against the device simulator
and one on a recording made by scripts/make-recording and on files of other
kinds; the installed lumoplayer, which names the certificate files it lacks,
registers its own tree's control over another tree's class record, creates
it by its ProgID for a page's item and logs in to the simulator through it,
and names the file it looked for when its control is missing.

    install_test.py --build BUILD --cc COMPILER [--cflags "FLAGS"] [-k PATTERN]

FLAGS are the sanitizer options the build was made with: a program linked to
sanitized libraries must be sanitized too.
"""

import argparse
import contextlib
import json
import os
import queue
import re
import shlex
import shutil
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
PACKAGES = ("olvnetsdk", "olvplayerdll", "olvplayerv4")
CONTROL = "libOlvPlayerV4.so"
EXAMPLE = re.compile(r"```c\n(/\* (\w+\.c): .*?)```", re.S)
CERTIFICATES = ("test-certificate.crt", "test-private.key", "server.pem", "root.pem")
ARGS = None


def readme_section():
    with open(os.path.join(ROOT, "README.md"), encoding="utf-8") as file:
        text = file.read()
    return text.split("\n## Using the libraries\n", 1)[1].split("\n## ", 1)[0]


def readme_examples():
    """{file name: source} of the C examples in the README's "Using the libraries"."""
    return {name: source for source, name in EXAMPLE.findall(readme_section())}


def readme_blocks():
    """(language, text) of every fenced block of the section."""
    blocks, language, lines = [], None, []
    for line in readme_section().splitlines():
        fence = re.match(r"^\s*```(\w*)$", line)
        if fence and language is None:
            language, lines = fence.group(1), []
        elif fence:
            blocks.append((language, "\n".join(lines)))
            language = None
        elif language is not None:
            lines.append(line.strip())
    return blocks


def readme_commands(example):
    """The shell commands the README gives for an example: those of the block that
    compiles it."""
    for language, block in readme_blocks():
        if not language and re.search(r"^cc %s " % re.escape(example), block, re.M):
            return [line for line in block.splitlines() if line]
    raise AssertionError("the README gives no commands for %s" % example)


def run(command, env=None, timeout=GUARD, cwd=None):
    return subprocess.run(command, env=env, capture_output=True, text=True, timeout=timeout,
                          cwd=cwd)


def wait_for_session(control_port):
    """True once the simulator holds a login session."""
    deadline = time.monotonic() + GUARD
    while time.monotonic() < deadline:
        if run_demo.control(control_port, {"op": "sessions", "id": 1})["result"]:
            return True
        time.sleep(0.1)
    return False


def wait_for_line(host, start):
    """The first line of the host's output from now on that begins with start; None
    when the host ends or the guard passes first."""
    deadline = time.monotonic() + GUARD
    while time.monotonic() < deadline:
        try:
            line = host.lines.get(timeout=max(0.1, deadline - time.monotonic()))
        except queue.Empty:
            return None
        if line is None:
            return None
        if line.startswith(start):
            return line
    return None


def copy_tree(source, target):
    """A copy of an installed tree (hard links: nothing is written through them)."""
    shutil.copytree(source, target, symlinks=True, copy_function=os.link)
    return target


def registered_libraries(folder):
    """The library lines of the class records of a host's configuration folder."""
    records = os.path.join(folder, "config", "lumo", "com-classes")
    libraries = set()
    for name in os.listdir(records):
        with open(os.path.join(records, name), encoding="utf-8") as record:
            libraries.update(line.strip() for line in record if line.startswith("library="))
    return libraries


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
    def find(cls, name, tree=None):
        for folder, _, files in os.walk(tree or cls.prefix):
            if name in files:
                return os.path.join(folder, name)
        raise AssertionError(f"{name} is not installed")

    def scratch(self, name):
        path = os.path.join(self.folder.name, name)
        os.makedirs(path)
        return path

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

    def test_the_pkg_config_files_name_the_tree_without_detours(self):
        """Every path pkg-config prints is the tree's own, as plain as the loader needs
        it; a tree moved since is named where it is with --define-prefix."""
        moved = copy_tree(self.prefix, os.path.join(self.folder.name, "moved-pc"))
        trees = [(self.prefix, self.env, []),
                 (moved, dict(os.environ, PKG_CONFIG_PATH=os.path.join(moved, "lib",
                                                                      "pkgconfig")),
                  ["--define-prefix"])]
        for tree, env, options in trees:
            for package, query in [(p, ["--cflags", "--libs"]) for p in PACKAGES[:2]] + [
                    (p, ["--variable=libdir"]) for p in PACKAGES] + [
                    ("olvplayerv4", ["--variable=component"])]:
                with self.subTest(tree=tree, package=package, query=query):
                    printed = run(["pkg-config", *options, *query, package], env=env)
                    self.assertEqual(printed.returncode, 0, printed.stderr)
                    for word in shlex.split(printed.stdout):
                        path = re.sub(r"^-[IL]", "", word)
                        if not path.startswith("/"):
                            continue
                        self.assertNotRegex(path, r"//|/\.\.?(/|$)", printed.stdout)
                        self.assertTrue(path.startswith(tree + "/"), printed.stdout)
                        self.assertTrue(os.path.exists(path), path)
        self.assertEqual(run(["pkg-config", "--variable=component", "olvplayerv4"],
                             env=self.env).stdout.strip(),
                         os.path.join(self.libdir, CONTROL))

    def run_readme_commands(self, example, replace=()):
        """The README's commands for an example, run as it says in a scratch folder of
        their own, LUMO naming the source tree; the last command's result. The compiler is
        the build's, with its sanitizer options and every warning an error."""
        folder = self.scratch(example[:-2])
        with open(os.path.join(folder, example), "w", encoding="utf-8") as file:
            file.write(readme_examples()[example])
        compiler = " ".join([shlex.quote(ARGS.cc), "-Wall", "-Wextra", "-Werror", ARGS.cflags])
        result = None
        for command in readme_commands(example):
            command = re.sub(r"^cc ", compiler + " ", command)
            for old, new in replace:
                command = command.replace(old, new)
            result = run(["bash", "-c", command],
                         env=dict(self.env, LUMO_DISPLAY="headless", LUMO=ROOT), cwd=folder)
            self.assertEqual(result.returncode, 0, command + "\n" + result.stdout + result.stderr)
        return folder, result

    def test_the_network_example_logs_in_to_the_simulator_and_receives_its_stream(self):
        simulator, port, _ = run_demo.start_simulator("h264_cif", None)
        try:
            # The README's port stands for the simulator's printed one.
            _, result = self.run_readme_commands("netsdk_login.c",
                                                 [(" 41233", " %d" % port)])
        finally:
            simulator.stdin.close()
            simulator.wait(timeout=GUARD)
        lines = result.stdout.splitlines()
        self.assertEqual(lines[0], "device SIMDEV-000000001, V1.0.4.3-build:20250717000000")
        blocks = re.fullmatch(r"(\d+) blocks in 2 s", lines[1])
        self.assertTrue(blocks and int(blocks.group(1)) > 0, result.stdout)

    def test_the_player_example_plays_a_recording_and_names_files_of_other_kinds(self):
        folder, result = self.run_readme_commands("play_recording.c")
        self.assertEqual(result.stdout, "30 of 30 pictures, 64x64\n")
        video = os.path.join(ROOT, "tests", "fixtures", "player", "video.h264")
        for name, ffmpeg in (("plain.ts", ["-c", "copy"]), ("movie.mp4", ["-c", "copy"])):
            made = run(["ffmpeg", "-v", "error", "-y", "-i", video, *ffmpeg,
                        os.path.join(folder, name)])
            self.assertEqual(made.returncode, 0, made.stderr)
        with open(os.path.join(folder, "short.bin"), "wb") as out:
            out.write(b"\0" * 100)
        cases = [(["plain.ts"], "plain.ts: not a recording of this kind\n", 1),
                 (["movie.mp4"], "movie.mp4: not a recording of this kind\n", 1),
                 (["short.bin"], "short.bin: not a recording of this kind\n", 1),
                 (["missing.bin"], "missing.bin cannot be opened\n", 1),
                 ([], "usage: play_recording FILE (a device's recording)\n", 2)]
        for arguments, message, status in cases:
            with self.subTest(arguments=arguments):
                played = run(["./a.out", *arguments], cwd=folder,
                             env=dict(os.environ, LUMO_DISPLAY="headless"))
                self.assertEqual((played.returncode, played.stderr, played.stdout),
                                 (status, message, ""))

    def test_lumoplayer_without_certificates_names_what_it_lacks(self):
        """The installed program reads the folder beside it; no files, no WebSocket
        service, and a line that says where it looked and what to run."""
        host = run_host.Host(self.find("lumoplayer"), self.scratch("no-certificates"),
                             echo=False, own_certificates=True)
        try:
            line = wait_for_line(host, "lumoplayer: no WebSocket service")
        finally:
            status = host.stop()
        external = os.path.join(os.path.dirname(self.find("lumoplayer")), "external")
        self.assertEqual(line, "lumoplayer: no WebSocket service: the certificate folder %s "
                         "lacks %s (scripts/make-test-certs %s in the source tree makes a test "
                         "set; LUMOPLAYER_CERTIFICATE_FOLDER names another folder)"
                         % (external, ", ".join(CERTIFICATES), external), "".join(host.output))
        self.assertEqual(status, 0, "".join(host.output))

    def start_host(self, tree, folder):
        """The lumoplayer of a tree, with its own certificates, configuration and lock."""
        external = os.path.join(folder, "external")
        if not os.path.isdir(external):
            run_host.make_certificates(external)
        return run_host.Host(self.find("lumoplayer", tree), folder, echo=False)

    @contextlib.contextmanager
    def page(self, host, commands):
        """A page on the host's ws listener that sends the commands, closed at the end
        of the block."""
        ws_port = host.wait_listening(GUARD)[""]
        page = subprocess.Popen([sys.executable, os.path.join(ROOT, "tests", "host",
                                                              "ws_peer.py"),
                                 f"ws://127.0.0.1:{ws_port}/"],
                                stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, text=True)
        try:
            page.stdin.write("".join(json.dumps(c) + "\n" for c in commands))
            page.stdin.flush()
            yield
        finally:
            page.stdin.close()
            page.wait(timeout=GUARD)

    def logs_in_through_its_control(self, tree, folder):
        """The tree's lumoplayer makes an item for a page and logs in to the simulator
        through its control; its output."""
        simulator, port, line = run_demo.start_simulator("h264_cif", None)
        host = self.start_host(tree, folder)
        try:
            with self.page(host, ["<Create x='0' y='0' width='352' height='288' />",
                                  "<SetIdentity identity='MDphZG1pbjoxMjM0NTY=' />",
                                  f"<Login serverip='127.0.0.1' serverport='{port}' />"]):
                self.assertTrue(wait_for_session(json.loads(line)["control_port"]),
                                "".join(host.output))
        finally:
            status = host.stop()
            simulator.stdin.close()
            simulator.wait(timeout=GUARD)
        self.assertEqual(status, 0, "".join(host.output))
        return "".join(host.output)

    def test_lumoplayer_creates_its_own_trees_control_over_another_trees_record(self):
        """The class record is the user's: whatever tree registered last, a lumoplayer
        creates the control of its own tree (that of another, sanitized or moved away,
        cannot load or is gone)."""
        def nothing(folder):
            pass

        def build_tree_ran(folder):
            host = self.start_host(ARGS.build, folder)
            host.wait_listening(GUARD)
            self.assertEqual(host.stop(), 0, "".join(host.output))
            build_control = os.path.realpath(os.path.join(ARGS.build, "bin", CONTROL))
            self.assertEqual(registered_libraries(folder), {"library=" + build_control})

        def tree_since_moved(folder):
            before = copy_tree(self.prefix, os.path.join(folder, "before"))
            self.logs_in_through_its_control(before, folder)
            shutil.rmtree(before)

        for case, before in (("no record", nothing), ("the build tree ran", build_tree_ran),
                             ("this tree ran elsewhere", tree_since_moved)):
            with self.subTest(case):
                folder = self.scratch(case.replace(" ", "-"))
                tree = copy_tree(self.prefix, os.path.join(folder, "tree"))
                before(folder)
                output = self.logs_in_through_its_control(tree, folder)
                self.assertNotIn("the player control cannot be", output)
                self.assertEqual(registered_libraries(folder),
                                 {"library=" + os.path.realpath(os.path.join(tree, "lib",
                                                                             CONTROL))})

    def test_lumoplayer_names_the_control_file_it_cannot_load(self):
        """Its own control missing or broken, lumoplayer never falls back on another
        tree's: it names the file it looked for and what the loader said, at its start and
        when a page asks for an item."""
        for case, content, reason in (("missing", None, "cannot open shared object file: "
                                                        "No such file or directory"),
                                      ("not a library", b"not a library\n", "file too short")):
            with self.subTest(case):
                folder = self.scratch("control-" + case.replace(" ", "-"))
                tree = copy_tree(self.prefix, os.path.join(folder, "tree"))
                control = os.path.join(tree, "lib", CONTROL)
                os.remove(control)
                if content is not None:
                    with open(control, "wb") as out:
                        out.write(content)
                # Another tree's control stands registered.
                host = self.start_host(self.prefix, folder)
                host.wait_listening(GUARD)
                self.assertEqual(host.stop(), 0, "".join(host.output))
                expected = "%s (0x800401f8): %s: %s" % (control, control, reason)
                host = self.start_host(tree, folder)
                try:
                    self.assertEqual(
                        wait_for_line(host, "lumoplayer: the player control cannot be"),
                        "lumoplayer: the player control cannot be registered: " + expected)
                    with self.page(host, ["<Create x='0' y='0' width='352' height='288' />"]):
                        self.assertEqual(
                            wait_for_line(host, "lumoplayer: the player control cannot be"),
                            "lumoplayer: the player control cannot be created: " + expected)
                finally:
                    status = host.stop()
                self.assertEqual(status, 0, "".join(host.output))
                self.assertEqual(registered_libraries(folder), {
                    "library=" + os.path.realpath(os.path.join(self.libdir, CONTROL))})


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
