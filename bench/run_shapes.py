#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""kestrune-cli parse on every input shape, against cat and a plain C program doing the same job.

    bench/run_shapes.py [--bin build/bin] [--size 100] [--rounds 5] [SHAPE...]

Each program is started directly (no shell) and timed from start to exit with its output sent to
/dev/null; the rounds alternate between the three programs, so a slow moment of the machine hits
all of them, and the best of each is kept. Peak memory is the process's maximum resident size
(wait4). cat reads the file first, so all three read from the page cache. The shapes come from
gen_shapes.py and are kept in bench/data/shapes/.
"""
import argparse
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import gen_shapes  # noqa: E402


def run(cmd, env):
    """Wall seconds and peak resident bytes of one run."""
    with open(os.devnull, "wb") as null:
        start = time.perf_counter()
        proc = subprocess.Popen(cmd, stdout=null, env=env)
        _, status, usage = os.wait4(proc.pid, 0)
        seconds = time.perf_counter() - start
    proc.returncode = os.waitstatus_to_exitcode(status)
    if proc.returncode != 0:
        sys.exit(f"{cmd[0]} failed with {proc.returncode}")
    return seconds, usage.ru_maxrss * 1024


def shape_file(shape, size_mb):
    """The shape's file in bench/data/shapes/, generated on first use."""
    data = os.path.join(HERE, "data", "shapes")
    os.makedirs(data, exist_ok=True)
    path = os.path.join(data, f"{shape}-{size_mb:g}.txt")
    if not os.path.exists(path):
        subprocess.run([sys.executable, os.path.join(HERE, "gen_shapes.py"), shape, str(size_mb), path], check=True)
    return path


def measure(shape, size_mb, rounds, bin_dir, env):
    """Best seconds of cat, the C program and ours, and ours' peak memory per input byte."""
    path = shape_file(shape, size_mb)
    size = os.path.getsize(path)
    options = gen_shapes.SHAPES[shape]
    mode = "url" if options[1] == "&" else "lines"
    cmds = {
        "cat": ["cat", path],
        "C": [os.path.join(bin_dir, "baseline"), mode, path],
        "ours": [os.path.join(bin_dir, "kestrune-cli"), "parse", "--whole", "--no-date", *options, path],
    }
    best = {k: float("inf") for k in cmds}
    peak = 0
    for _ in range(rounds):
        for name, cmd in cmds.items():
            seconds, rss = run(cmd, env)
            best[name] = min(best[name], seconds)
            if name == "ours":
                peak = max(peak, rss)
    return {"mb": size / (1 << 20), "cat": best["cat"], "C": best["C"], "ours": best["ours"], "peak": peak / size}


HEADING = f"{'shape':<12} {'MB':>5} {'cat':>7} {'C':>7} {'ours':>7} {'ours/cat':>9} {'ours/C':>7} {'peak/input':>11}"


def row(shape, m):
    return (f"{shape:<12} {m['mb']:>5.0f} {m['cat']:>6.3f}s {m['C']:>6.3f}s {m['ours']:>6.3f}s "
            f"{m['ours'] / m['cat']:>9.1f} {m['ours'] / m['C']:>7.2f} {m['peak']:>11.2f}")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", default=os.path.join(os.path.dirname(HERE), "build", "bin"))
    ap.add_argument("--size", type=float, default=100)
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("shapes", nargs="*", default=list(gen_shapes.SHAPES))
    args = ap.parse_args()

    home = os.path.join(HERE, "data", "shapes", "home")
    os.makedirs(home, exist_ok=True)
    env = dict(os.environ, KESTRUNE_HOME=home)
    print(HEADING)
    for shape in args.shapes:
        print(row(shape, measure(shape, args.size, args.rounds, args.bin, env)), flush=True)


if __name__ == "__main__":
    main()
