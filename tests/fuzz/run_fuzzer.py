#!/usr/bin/env python3
"""Runs one fuzz target as a test: replays its corpus, then fuzzes it.

The corpus is the target's committed cases (tests/fuzz/corpus/NAME: regression
cases and hand-made seeds) and the seeds that make_seeds.py makes from the
fixtures (WORK/seeds/NAME). Any crash, leak, hang or sanitizer report in the
replay fails the test. Then the target is fuzzed for LUMO_FUZZ_SECONDS (default
20) from WORK/corpus/NAME, which keeps what earlier runs found, with the
libFuzzer seed LUMO_FUZZ_SEED (default 1: a fresh build's run repeats itself,
so that make test fails only where the code changed; 0 draws a new seed, as
make fuzz does to explore); a fault fails
the test, its input is kept in WORK/artifacts/NAME and must become a
regression case under tests/fuzz/corpus/NAME once fixed. A summary line
(executions per second, coverage) goes to WORK/summary/NAME.txt.
"""

import argparse
import os
import re
import subprocess
import sys

DEFAULT_SECONDS = 20
DEFAULT_SEED = 1
# A single input running longer than this is a hang (the machine may be loaded).
INPUT_TIMEOUT = 25
RSS_LIMIT_MB = 3072


def make_seeds(source, name, seeds):
    script = os.path.join(source, "tests", "fuzz", "make_seeds.py")
    subprocess.run([sys.executable, script, "--source", source, "--target", name, "--out", seeds],
                   check=True)


def run(program, options, dirs, log):
    command = [program] + options + dirs
    print("+", " ".join(command), flush=True)
    with open(log, "w") as out:
        result = subprocess.run(command, stdout=out, stderr=subprocess.STDOUT)
    with open(log, errors="replace") as f:
        text = f.read()
    return result.returncode, text


def last_stats(text):
    """Coverage, features and corpus size of the last status line."""
    stats = {}
    for line in text.splitlines():
        match = re.match(r"#\d+\s+\S+\s+cov: (\d+) ft: (\d+) corp: (\d+)", line)
        if match:
            stats["cov"], stats["ft"], stats["corpus"] = (int(v) for v in match.groups())
    for key in ("number_of_executed_units", "average_exec_per_sec", "new_units_added",
                "peak_rss_mb"):
        match = re.search(r"stat::%s:\s+(\d+)" % key, text)
        if match:
            stats[key] = int(match.group(1))
    return stats


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--name", required=True)
    parser.add_argument("--program", required=True)
    parser.add_argument("--source", required=True, help="the repository")
    parser.add_argument("--work", required=True, help="the build's fuzz folder")
    parser.add_argument("--max-len", type=int, default=65536)
    parser.add_argument("--dict")
    parser.add_argument("--seconds", type=int,
                        default=int(os.environ.get("LUMO_FUZZ_SECONDS", DEFAULT_SECONDS)))
    parser.add_argument("--seed", type=int,
                        default=int(os.environ.get("LUMO_FUZZ_SEED", DEFAULT_SEED)))
    args = parser.parse_args()

    committed = os.path.join(args.source, "tests", "fuzz", "corpus", args.name)
    seeds = os.path.join(args.work, "seeds", args.name)
    corpus = os.path.join(args.work, "corpus", args.name)
    artifacts = os.path.join(args.work, "artifacts", args.name)
    logs = os.path.join(args.work, "logs")
    summary = os.path.join(args.work, "summary")
    for folder in (corpus, artifacts, logs, summary):
        os.makedirs(folder, exist_ok=True)
    make_seeds(args.source, args.name, seeds)
    inputs = [d for d in (committed, seeds) if os.path.isdir(d) and os.listdir(d)]

    options = ["-timeout=%d" % INPUT_TIMEOUT, "-rss_limit_mb=%d" % RSS_LIMIT_MB,
               "-max_len=%d" % args.max_len, "-close_fd_mask=1", "-print_final_stats=1",
               "-artifact_prefix=%s/" % artifacts]
    if args.dict:
        options.append("-dict=%s" % args.dict)

    code, text = run(args.program, options + ["-runs=0"], inputs,
                     os.path.join(logs, args.name + "-replay.log"))
    if code != 0:
        print(text[-20000:])
        print("fuzz %s: the corpus replay failed (exit %d); input kept in %s"
              % (args.name, code, artifacts))
        return 1
    replayed = last_stats(text)

    stats = replayed
    if args.seconds > 0:
        code, text = run(args.program,
                         options + ["-max_total_time=%d" % args.seconds, "-seed=%d" % args.seed],
                         [corpus] + inputs, os.path.join(logs, args.name + "-fuzz.log"))
        if code != 0:
            print(text[-20000:])
            print("fuzz %s: a fault was found (exit %d); its input is in %s: fix it and add the "
                  "input to tests/fuzz/corpus/%s" % (args.name, code, artifacts, args.name))
            return 1
        stats = last_stats(text)

    line = ("%s: %d s (seed %d), %s executions, %s exec/s, coverage %s (replay of the corpus %s), "
            "features %s, corpus %s inputs, peak RSS %s MB"
            % (args.name, args.seconds, args.seed, stats.get("number_of_executed_units", "?"),
               stats.get("average_exec_per_sec", "?"), stats.get("cov", "?"),
               replayed.get("cov", "?"), stats.get("ft", "?"), stats.get("corpus", "?"),
               stats.get("peak_rss_mb", "?")))
    with open(os.path.join(summary, args.name + ".txt"), "w") as f:
        f.write(line + "\n")
    print("fuzz " + line)
    return 0


if __name__ == "__main__":
    sys.exit(main())
