#!/usr/bin/env python3
"""scripts/install-deps on a scratch path, with a package step of the test's own in place of
apt: the policy-rc.d it puts in front of the system's while Samba installs, and the system's
policy as its runs leave it, byte for byte, link and mode. A normal run over a policy of the
system's or none; a run killed with SIGKILL at each point of its work (each file operation on
the policies and the package step), which leaves a policy in place, then another run; two runs
started together, and one started while another stops at each of its points; a package step
that holds nothing of the runs' lock; what earlier installers left.

A run stops at each point until the test lets it go on: the file commands it uses come first
on its PATH and report to the test before they do their work, as does the package step. The
system's package tools and sudo come first too, and refuse, so that no run reaches the system.

    install_deps_test.py [--script INSTALL_DEPS] [unittest arguments]
"""
import argparse
import dataclasses
import itertools
import os
import pathlib
import select
import signal
import stat
import subprocess
import sys
import tempfile
import time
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
# it is given and waits until the test lets the run go on. The pipes are opened by name, as the
# shell takes one digit of a descriptor only.
POINT = """echo "$point" >"/proc/self/fd/$POINT_REPORT_FD"
read -r _ <"/proc/self/fd/$POINT_GO_FD"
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
FILE_COMMANDS = ("mv", "rm", "chmod", "tee", "ln")
SYSTEM_COMMANDS = ("sudo", "apt-get", "dpkg-query", "systemctl", "update-rc.d")
POLICY = "sbin/policy-rc.d"  # as Scratch.files names it
# What a run says when another holds the installer's lock.
WAITING = "install-deps: waiting for another run of install-deps to finish"


@dataclasses.dataclass
class Policy:
    """A policy-rc.d of the system's: a file, or a link to one, and its answer for OTHER."""
    text: str
    mode: int = 0o755
    linked: bool = False
    other_answer: int = 0


# A container image's; one of mode 750 without a last newline; a link to one; none.
SYSTEM_POLICIES = {
    "container": Policy(
        "#!/bin/sh\n\n# Services are not started while images are built.\n\nexit 101\n",
        other_answer=101),
    "mode_750": Policy(
        '#!/bin/sh\nfor a; do case "$a" in cron*) exit 104 ;; esac; done\nexit 0', mode=0o750,
        other_answer=104),
    "link": Policy("#!/bin/sh\nexit 104\n", linked=True, other_answer=104),
    "none": None,
}


class Run:
    """One run of the installer, started at once: the point it stopped at until the test lets it
    go on, the points it passed and its output so far."""

    def __init__(self, scratch, missing):
        report_read, report_write = os.pipe()
        go_read, go_write = os.pipe()
        environment = {
            **os.environ, "PATH": f"{scratch.tools}:{os.environ['PATH']}",
            "REAL_PATH": os.environ["PATH"], "TOOLS": str(scratch.tools),
            "INSTALL_DEPS_POLICY": str(scratch.policy),
            "INSTALL_DEPS_PACKAGE_STEP": str(scratch.tools / "step"), "STEP_MISSING": missing,
            "POINT_REPORT_FD": str(report_write), "POINT_GO_FD": str(go_read)}
        self.process = subprocess.Popen(
            ["bash", ARGS.script], env=environment, stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, pass_fds=(report_write, go_read),
            start_new_session=True)
        os.close(report_write)
        os.close(go_read)
        self.reports = open(report_read)
        self.go_pipe = open(go_write, "w")
        self.points = []
        self.stopped_at = None
        self.ended = False  # every process of the run has ended
        self.finished = False
        self.output = ""

    def waits(self):
        return WAITING in self.output

    def read(self, stream):
        if stream is self.reports:
            point = self.reports.readline().strip()
            self.ended = not point
            if point:
                self.points.append(point)
                self.stopped_at = point
        else:
            self.output += os.read(stream.fileno(), 4096).decode(errors="replace")

    def streams(self):
        return [] if self.ended else [self.reports, self.process.stdout]

    def go(self):
        self.stopped_at = None
        self.go_pipe.write("\n")
        self.go_pipe.flush()

    def kill(self):
        try:
            os.killpg(self.process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass  # every process of the run has ended

    def finish(self):
        """Its output once it has ended; closes its pipes."""
        self.process.wait(timeout=GUARD_S)
        self.output += self.process.stdout.read().decode(errors="replace")
        for stream in (self.reports, self.go_pipe, self.process.stdout):
            stream.close()
        self.finished = True
        return self.output

    def end(self):
        """Kills the run unless it has finished."""
        if not self.finished:
            self.kill()
            self.finish()


def watch(runs, done):
    """Reads what the runs report until done() holds; runs that report nothing within the
    guard, or end before, are ended and fail the test."""
    while not done():
        streams = {stream: run for run in runs for stream in run.streams()}
        ready = select.select(list(streams), [], [], GUARD_S)[0] if streams else []
        if not ready:
            for run in runs:
                run.end()
            raise AssertionError(("the runs hung at " if streams else "the runs ended at ") +
                                 ", ".join(f"{run.points} saying {run.output!r}" for run in runs))
        for stream in ready:
            streams[stream].read(stream)


def holds(pid, group, folder):
    """Whether the process, of the process group, has the folder open."""
    try:
        if os.getpgid(int(pid)) != group:
            return False
        fds = pathlib.Path("/proc", pid, "fd")
        return any(os.readlink(fd) == str(folder) for fd in fds.iterdir())
    except OSError:
        return False  # it has ended meanwhile


class Scratch:
    """The policy's folder, a folder beside it for a link's target, and the runs' tools."""

    def __init__(self, root, system):
        self.root = pathlib.Path(root)
        self.sbin, self.etc, self.tools = (self.root / name for name in ("sbin", "etc", "tools"))
        for folder in (self.sbin, self.etc, self.tools):
            folder.mkdir()
        self.policy = self.sbin / "policy-rc.d"
        self.runs = []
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
        """What the policy in place answers for Samba's services and another, asked all at once;
        "loops" where it does not end."""
        if not os.path.lexists(self.policy):
            return None
        calls = {(service, shape): subprocess.Popen(
                     [self.policy, *args(service)], stdout=subprocess.DEVNULL,
                     stderr=subprocess.DEVNULL)
                 for service in (*REFUSED, OTHER) for shape, args in CALL_SHAPES.items()}
        deadline = time.monotonic() + GUARD_S
        found = {}
        for key, call in calls.items():
            try:
                found[key] = call.wait(timeout=max(0, deadline - time.monotonic()))
            except subprocess.TimeoutExpired:
                call.kill()
                call.wait()
                found[key] = "loops"
        return found

    def held_answers(self):
        """What the policy in place should answer while Samba installs."""
        other = self.system.other_answer if self.system else 0
        return {(service, shape): 101 if service in REFUSED else other
                for service in (*REFUSED, OTHER) for shape in CALL_SHAPES}

    def start(self, missing="samba"):
        self.runs.append(Run(self, missing))
        return self.runs[-1]

    def end_runs(self):
        for run in self.runs:
            run.end()

    def stop_at(self, run, count, answers=None):
        """Lets the run go on until it stops at its count-th point or ends; what the policy
        answered at a package step on the way goes to answers, when given."""
        while True:
            watch([run], lambda: run.ended or run.stopped_at)
            if run.ended or len(run.points) == count:
                return
            if run.stopped_at == "step" and answers is not None:
                answers.append(self.answers())
            run.go()

    def drive(self, runs, order=None):
        """Lets the runs go on from each point until they have ended; what the policy answered
        at each package step. order, when given, gets the index of the run at each point."""
        answers = []
        while True:
            watch(runs, lambda: any(run.stopped_at for run in runs) or
                  all(run.ended for run in runs))
            stopped = [index for index, run in enumerate(runs) if run.stopped_at]
            if not stopped:
                break
            for index in stopped:
                if runs[index].stopped_at == "step":
                    answers.append(self.answers())
                if order is not None:
                    order.append(index)
                runs[index].go()
        for run in runs:
            output = run.finish()
            if run.process.returncode != 0:
                raise AssertionError(f"the run failed ({run.process.returncode}): {output}")
        return answers

    def run(self, missing="samba", kill_at=None):
        """One run of the installer, killed with SIGKILL at its kill_at-th point if it gets
        there. The points it passed, what the policy answered at its package step, and its
        output."""
        run = self.start(missing)
        if kill_at is not None:
            self.stop_at(run, kill_at)
            if not run.ended:
                run.kill()
            return run.points, None, run.finish()
        answers = self.drive([run])
        return run.points, answers[0] if answers else None, run.output


class InstallDeps(unittest.TestCase):
    def scratch(self, system):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        scratch = Scratch(folder.name, system)
        self.addCleanup(scratch.end_runs)  # those a failed check left
        return scratch

    def test_a_normal_run(self):
        for name, system in SYSTEM_POLICIES.items():
            with self.subTest(name):
                scratch = self.scratch(system)
                before = scratch.files()
                points, answers, output = scratch.run()
                self.assertIn("step", points, output)
                self.assertEqual(answers, scratch.held_answers())
                self.assertEqual(scratch.files(), before)

    # A service a package starts may outlive the run: no process of the package step holds the
    # lock's folder open, so that the next run does not wait for such a service.
    def test_the_package_step_holds_nothing_of_the_lock(self):
        for missing in ("samba", "cmake"):
            with self.subTest(missing):
                scratch = self.scratch(SYSTEM_POLICIES["container"])
                run = scratch.start(missing)
                while run.stopped_at != "step":
                    if run.stopped_at:
                        run.go()
                    watch([run], lambda: run.stopped_at)
                group = run.process.pid
                holders = [pid for pid in os.listdir("/proc") if pid.isdigit() and
                           int(pid) != group and holds(pid, group, scratch.sbin)]
                self.assertEqual(holders, [])
                scratch.drive([run])

    def test_a_run_without_samba_to_install_leaves_the_policy_alone(self):
        for missing, expected_points in (("cmake", ["step"]), ("", [])):
            with self.subTest(missing or "nothing missing"):
                scratch = self.scratch(SYSTEM_POLICIES["container"])
                before = scratch.files()
                system_answers = scratch.answers()
                points, answers, output = scratch.run(missing=missing)
                self.assertEqual(points, expected_points, output)
                if points:
                    self.assertEqual(answers, system_answers)
                self.assertEqual(scratch.files(), before)

    # Killed at each of its points, a run leaves the system's policy as it was or its own in
    # place, never none; the next run holds Samba's services in front of the system's policy,
    # with nothing that calls itself, and leaves the system's as it was.
    def killed_at_each_point_then_another(self, system):
        kill_at, killed_at = 1, []
        while True:
            scratch = self.scratch(system)
            before = scratch.files()
            points, _, output = scratch.run(kill_at=kill_at)
            if len(points) < kill_at:
                break  # the run had fewer points
            with self.subTest(killed_at=points[-1]):
                killed_at.append(points[-1].split()[0])
                if scratch.files().get(POLICY) != before.get(POLICY):
                    self.assertEqual(scratch.answers(), scratch.held_answers(), output)
                points, answers, output = scratch.run()
                self.assertIn("step", points, output)
                self.assertEqual(answers, scratch.held_answers())
                self.assertEqual(scratch.files(), before)
            kill_at += 1
        self.assertIn("step", killed_at)
        self.assertIn("mv", killed_at)
        if system:
            self.assertIn("ln", killed_at)

    # Runs one after the other, the first's every point before the second's first; each holds
    # Samba's services at its package step, and the system's policy is as it was after both.
    # answers: the first's at a package step it has passed.
    def check_one_after_the_other(self, scratch, runs, before, answers=()):
        order = []
        answers = [*answers, *scratch.drive(runs, order)]
        outputs = [run.output for run in runs]
        self.assertEqual(len([index for index, _ in itertools.groupby(order)]), 2, outputs)
        self.assertEqual(answers, [scratch.held_answers()] * 2)
        self.assertEqual(scratch.files(), before)

    # Of two runs started together one goes on, the other waits for it, saying so.
    def test_two_runs_started_together(self):
        for name, system in SYSTEM_POLICIES.items():
            with self.subTest(name):
                scratch = self.scratch(system)
                before = scratch.files()
                runs = [scratch.start(), scratch.start()]
                watch(runs, lambda: all(run.stopped_at or run.waits() for run in runs))
                self.assertEqual(sorted(run.waits() for run in runs), [False, True],
                                 [run.points for run in runs])
                self.check_one_after_the_other(scratch, runs, before)

    # A run started while another stops at any of its points waits for it.
    def started_while_another_holds(self, system):
        points = self.scratch(system).run()[0]
        for stop_at in range(1, len(points) + 1):
            with self.subTest(first_at=stop_at, point=points[stop_at - 1].split()[0]):
                scratch = self.scratch(system)
                before, answers = scratch.files(), []
                first = scratch.start()
                scratch.stop_at(first, stop_at, answers)
                second = scratch.start()
                watch([first, second], lambda: second.stopped_at or second.waits())
                self.assertEqual(second.points, [], "the second went on while the first held")
                self.check_one_after_the_other(scratch, [first, second], before, answers)

    # An earlier installer's second run after a kill took its own policy for the system's: the
    # system's was lost then, and the one in place called itself for other services. One killed
    # between its two renames left the system's aside and none in place. A policy of the
    # system's put back by hand after a kill is kept, and the copy aside dropped.
    def test_what_earlier_installers_left(self):
        cases = [
            ("its own in place and aside", None, EARLIER_OWN),
            ("the system's aside and none in place", SYSTEM_POLICIES["container"], None),
            ("the system's put back by hand", SYSTEM_POLICIES["container"],
             "#!/bin/sh\nexit 0\n"),
        ]
        for name, system, aside in cases:
            with self.subTest(name):
                scratch = self.scratch(system)
                before = scratch.files()
                saved = scratch.sbin / "policy-rc.d.install-deps"
                if system is None:
                    scratch.write(scratch.policy, EARLIER_OWN.format(saved=saved))
                if aside is None:
                    scratch.policy.rename(saved)
                else:
                    scratch.write(saved, aside.format(saved=saved))
                points, answers, output = scratch.run()
                self.assertIn("step", points, output)
                self.assertEqual(answers, scratch.held_answers())
                self.assertEqual(scratch.files(), before)


# The cases over each kind of system policy, one a test to keep each short.
for _name, _system in SYSTEM_POLICIES.items():
    setattr(InstallDeps, f"test_a_run_killed_at_each_point_then_another_over_{_name}",
            lambda self, system=_system: self.killed_at_each_point_then_another(system))
    setattr(InstallDeps, f"test_a_run_started_while_another_holds_over_{_name}",
            lambda self, system=_system: self.started_while_another_holds(system))


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--script", default=str(
        pathlib.Path(__file__).resolve().parents[2] / "scripts" / "install-deps"))
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
