#!/usr/bin/env python3
"""scripts/install-deps on a scratch path, with a package step of the test's own in place of
apt: the policy-rc.d it puts in front of the system's while Samba installs, and the system's
policy as its runs leave it, byte for byte and mode too. A normal run over a policy of the
system's or none; a run killed with SIGKILL at each point of its work (each file operation on
the policies and the package step), then another run; what earlier installers left.

The run stops at each point until the test lets it go on: the file commands it uses come first
on its PATH and report to the test before they do their work, as does the package step. The
system's package tools and sudo come first too, and refuse, so that no run reaches the system.

    install_deps_test.py [--script INSTALL_DEPS] [unittest arguments]
"""
import argparse
import dataclasses
import os
import pathlib
import select
import signal
import stat
import subprocess
import sys
import tempfile
import unittest

ARGS = None
GUARD_S = 60  # for a step of a run that a hung policy or run would clearly exceed

REFUSED = ("smbd", "nmbd", "samba-ad-dc")  # Samba's services, which the installer holds
OTHER = "cron"  # a service of the system's, which its own policy decides on
# How the system asks a policy about a service: invoke-rc.d with and without its options, and
# systemd's helper with the unit's name.
CALL_SHAPES = {
    "plain": lambda service: [service, "start"],
    "quiet": lambda service: ["--quiet", service, "start"],
    "unit": lambda service: [service + ".service", "start"],
}

# The installer's own policy as earlier installers wrote it, kept aside too after a second run
# that took it for the system's.
EARLIER_OWN = """#!/bin/sh
# Written by scripts/install-deps while it installs Samba, and removed after.
case "$1" in smbd|nmbd|samba-ad-dc) exit 101 ;; esac
if [ -x {saved} ]; then exec {saved} "$@"; fi
exit 0
"""

# Read by the commands below (not run, which would take longer under load): reports the point
# it is given and waits until the test lets the run go on.
POINT = """echo "$point" >&"$POINT_REPORT_FD"
read -r _ <&"$POINT_GO_FD"
"""
# mv, rm, chmod and tee: a point, then the command itself.
FILE_COMMAND = """#!/bin/sh
point="${0##*/} $*"
. "$TOOLS/point"
PATH=$REAL_PATH exec "${0##*/}" "$@"
"""
# The package step: the packages the test says are missing, and their installation a point.
PACKAGE_STEP = """#!/bin/sh
case "$1" in
  missing) [ -z "$STEP_MISSING" ] || echo "$STEP_MISSING" ;;
  install) point=step; . "$TOOLS/point" ;;
esac
"""
REFUSE = """#!/bin/sh
echo "the installer reached ${0##*/} of the system" >&2
exit 1
"""
FILE_COMMANDS = ("mv", "rm", "chmod", "tee")
SYSTEM_COMMANDS = ("sudo", "apt-get", "dpkg-query", "systemctl", "update-rc.d")


@dataclasses.dataclass
class Policy:
    """A policy-rc.d of the system's: a file, or a link to one, and its answer for OTHER."""
    text: str
    mode: int = 0o755
    linked: bool = False
    other_answer: int = 0


SYSTEM_POLICIES = {
    "a container image's": Policy(
        "#!/bin/sh\n\n# Services are not started while images are built.\n\nexit 101\n",
        other_answer=101),
    "one of mode 750 without a last newline": Policy(
        '#!/bin/sh\nfor a; do case "$a" in cron*) exit 104 ;; esac; done\nexit 0', mode=0o750, other_answer=104),
    "a link to one": Policy("#!/bin/sh\nexit 104\n", linked=True, other_answer=104),
    "none": None,
}


class Scratch:
    """The policy's folder, a folder beside it for a link's target, and the run's tools."""

    def __init__(self, root, system):
        self.root = pathlib.Path(root)
        self.sbin, self.etc, self.tools = (self.root / name for name in ("sbin", "etc", "tools"))
        for folder in (self.sbin, self.etc, self.tools):
            folder.mkdir()
        self.policy = self.sbin / "policy-rc.d"
        self.write(self.tools / "point", POINT)
        self.write(self.tools / "step", PACKAGE_STEP)
        self.write(self.tools / "file-command", FILE_COMMAND)
        self.write(self.tools / "refuse", REFUSE)
        for name in FILE_COMMANDS:
            (self.tools / name).symlink_to("file-command")
        for name in SYSTEM_COMMANDS:
            (self.tools / name).symlink_to("refuse")
        self.system = system
        if system is None:
            return
        if system.linked:
            target = self.etc / "policy"
            self.write(target, system.text, system.mode)
            self.policy.symlink_to(os.path.relpath(target, self.sbin))
        else:
            self.write(self.policy, system.text, system.mode)

    @staticmethod
    def write(path, text, mode=0o755):
        path.write_text(text)
        path.chmod(mode)

    def files(self):
        """The policy's folder and the link target's, each file's bytes or link and mode."""
        found = {}
        for folder in (self.sbin, self.etc):
            for path in sorted(folder.iterdir()):
                info = path.lstat()
                content = os.readlink(path) if path.is_symlink() else path.read_bytes()
                found[str(path.relative_to(self.root))] = (content, stat.S_IMODE(info.st_mode))
        return found

    def answers(self):
        """What the policy in place answers for Samba's services and another; "loops" where it
        does not end."""
        if not os.path.lexists(self.policy):
            return None
        found = {}
        for service in (*REFUSED, OTHER):
            for shape, args in CALL_SHAPES.items():
                try:
                    done = subprocess.run([self.policy, *args(service)], capture_output=True,
                                          timeout=GUARD_S)
                    found[service, shape] = done.returncode
                except subprocess.TimeoutExpired:
                    found[service, shape] = "loops"
        return found

    def held_answers(self):
        """What the policy in place should answer while Samba installs."""
        other = self.system.other_answer if self.system else 0
        return {(service, shape): 101 if service in REFUSED else other
                for service in (*REFUSED, OTHER) for shape in CALL_SHAPES}

    def run(self, missing="samba", kill_at=None):
        """One run of the installer, killed with SIGKILL at its kill_at-th point if it gets
        there. The points it passed, what the policy answered at its package step, and its
        output."""
        report_read, report_write = os.pipe()
        go_read, go_write = os.pipe()
        environment = {
            **os.environ, "PATH": f"{self.tools}:{os.environ['PATH']}",
            "REAL_PATH": os.environ["PATH"], "TOOLS": str(self.tools),
            "INSTALL_DEPS_POLICY": str(self.policy),
            "INSTALL_DEPS_PACKAGE_STEP": str(self.tools / "step"), "STEP_MISSING": missing,
            "POINT_REPORT_FD": str(report_write), "POINT_GO_FD": str(go_read)}
        run = subprocess.Popen(["bash", ARGS.script], env=environment, stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                               pass_fds=(report_write, go_read), start_new_session=True)
        os.close(report_write)
        os.close(go_read)
        points, answers = [], None
        with open(report_read) as reports, open(go_write, "w") as go:
            while True:
                if not select.select([reports], [], [], GUARD_S)[0]:
                    os.killpg(run.pid, signal.SIGKILL)
                    run.wait()
                    raise AssertionError(f"the run hung after {points}")
                point = reports.readline().strip()
                if not point:
                    break  # every process of the run has ended
                points.append(point)
                if len(points) == kill_at:
                    os.killpg(run.pid, signal.SIGKILL)
                    break
                if point == "step":
                    answers = self.answers()
                go.write("\n")
                go.flush()
        output = run.communicate(timeout=GUARD_S)[0].decode(errors="replace")
        killed = len(points) == kill_at
        if not killed and run.returncode != 0:
            raise AssertionError(f"the run failed ({run.returncode}): {output}")
        return points, answers, output


class InstallDeps(unittest.TestCase):
    def scratch(self, system):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        return Scratch(folder.name, system)

    def test_a_normal_run(self):
        for name, system in SYSTEM_POLICIES.items():
            with self.subTest(name):
                scratch = self.scratch(system)
                before = scratch.files()
                points, answers, output = scratch.run()
                self.assertIn("step", points, output)
                self.assertEqual(answers, scratch.held_answers())
                self.assertEqual(scratch.files(), before)

    def test_a_run_without_samba_to_install_leaves_the_policy_alone(self):
        for missing, expected_points in (("cmake", ["step"]), ("", [])):
            with self.subTest(missing or "nothing missing"):
                scratch = self.scratch(SYSTEM_POLICIES["a container image's"])
                before = scratch.files()
                system_answers = scratch.answers()
                points, answers, output = scratch.run(missing=missing)
                self.assertEqual(points, expected_points, output)
                if points:
                    self.assertEqual(answers, system_answers)
                self.assertEqual(scratch.files(), before)

    # Killed at each of its points, the next run holds Samba's services in front of the system's
    # policy, with nothing that calls itself, and leaves the system's as it was.
    def test_a_run_killed_at_each_point_then_another(self):
        for name, system in SYSTEM_POLICIES.items():
            kill_at, killed_at = 1, []
            while True:
                scratch = self.scratch(system)
                before = scratch.files()
                points, _, output = scratch.run(kill_at=kill_at)
                if len(points) < kill_at:
                    break  # the run had fewer points
                with self.subTest(name, killed_at=points[-1]):
                    killed_at.append(points[-1].split()[0])
                    points, answers, output = scratch.run()
                    self.assertIn("step", points, output)
                    self.assertEqual(answers, scratch.held_answers())
                    self.assertEqual(scratch.files(), before)
                kill_at += 1
            with self.subTest(name):
                self.assertIn("step", killed_at)
                self.assertIn("mv", killed_at)

    # An earlier installer's second run after a kill took its own policy for the system's: the
    # system's was lost then, and the one in place called itself for other services. A policy of
    # the system's put back by hand after a kill is kept, and the copy aside dropped.
    def test_what_earlier_installers_left(self):
        cases = [
            ("its own in place and aside", None, EARLIER_OWN),
            ("the system's put back by hand", SYSTEM_POLICIES["a container image's"],
             "#!/bin/sh\nexit 0\n"),
        ]
        for name, system, aside in cases:
            with self.subTest(name):
                scratch = self.scratch(system)
                before = scratch.files()
                saved = scratch.sbin / "policy-rc.d.install-deps"
                if system is None:
                    scratch.write(scratch.policy, EARLIER_OWN.format(saved=saved))
                scratch.write(saved, aside.format(saved=saved))
                points, answers, output = scratch.run()
                self.assertIn("step", points, output)
                self.assertEqual(answers, scratch.held_answers())
                self.assertEqual(scratch.files(), before)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--script", default=str(
        pathlib.Path(__file__).resolve().parents[2] / "scripts" / "install-deps"))
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
