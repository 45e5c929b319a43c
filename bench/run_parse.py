#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Times kestrune-cli parse --whole against Python's parse_qsl and plain cat on generated
URL-encoded responses of 1, 10 and 100 MB. Run from the repository after a build:

    python3 bench/run_parse.py [--bin build/bin] [--sizes 1,10,100] [--repeat 3]
"""
import argparse
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def best_time(cmd, repeat, env=None):
    best = None
    for _ in range(repeat):
        start = time.perf_counter()
        subprocess.run(cmd, stdout=subprocess.DEVNULL, check=True, env=env)
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    return best


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", default="build/bin")
    ap.add_argument("--sizes", default="1,10,100")
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--python-repeat", type=int, default=1)
    args = ap.parse_args()

    cli = os.path.join(args.bin, "kestrune-cli")
    data = os.path.join(HERE, "data")
    os.makedirs(data, exist_ok=True)
    home = tempfile.mkdtemp(prefix="kestrune-bench-")
    env = dict(os.environ, KESTRUNE_HOME=home)

    rows = []
    for size in [int(s) for s in args.sizes.split(",")]:
        path = os.path.join(data, f"response-{size}mb.txt")
        if not os.path.exists(path):
            subprocess.run([sys.executable, os.path.join(HERE, "gen_response.py"), str(size), path], check=True)
        cat = best_time(["cat", path], args.repeat)
        ours = best_time([cli, "parse", "--whole", path], args.repeat, env)
        py = best_time([sys.executable, os.path.join(HERE, "parse_qsl.py"), path], args.python_repeat)
        rows.append((size, ours, py, cat))

    print(f"{'size':>6} {'kestrune-cli':>13} {'python':>9} {'cat':>8} {'MB/s':>7} {'py/ours':>8} {'ours/cat':>9}")
    for size, ours, py, cat in rows:
        print(f"{size:>4}MB {ours:>12.3f}s {py:>8.2f}s {cat:>7.3f}s {size / ours:>7.0f} {py / ours:>8.1f} {ours / cat:>9.1f}")
    if len(rows) >= 2:
        (s1, t1, _, _), (s2, t2, _, _) = rows[-2], rows[-1]
        print(f"growth {s1}MB -> {s2}MB: {t2 / t1:.1f}x time for {s2 / s1:.0f}x bytes")


if __name__ == "__main__":
    main()
