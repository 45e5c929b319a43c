#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Mailboxes: kestrune-cli parse on mbox files of form-response messages (gen_mbox.py: 100,000
messages a GB, mixed quoted-printable, base64, multipart and Latin-1), against mbox_python.py
(Python's mailbox and email packages doing the same job) and cat; then what the window does with
the biggest one (mbox_bench: open the mailbox, step to its last message). Run after a build:

    python3 bench/run_mbox.py [--bin build/bin] [--sizes 0.25,0.5,1] [--python-size 1] [--repeat 3]

Each time is the wall time of a whole process with its output sent to /dev/null, best of
--repeat (Python: one run), with its peak memory (the most resident memory of the process).
The mailboxes are generated once into --data (default /tmp/kestrune-mbox; they are big, so not in
the repository) and kept. Both programs' records are compared once on a 1,000-message mailbox,
untimed: they must be identical.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
PER_GB = 100000


def run(cmd, env=None, stdout=subprocess.DEVNULL):
    """Wall time, processor time (user and system, all threads) and peak resident memory (MB) of
    one run. The processor time says more than the wall time on a machine that others share."""
    start = time.perf_counter()
    proc = subprocess.Popen(cmd, stdout=stdout, stderr=subprocess.PIPE, env=env)
    _, _, usage = os.wait4(proc.pid, 0)
    elapsed = time.perf_counter() - start
    err = proc.stderr.read().decode(errors="replace")
    proc.stderr.close()
    proc.returncode = 0
    if err.strip():
        print(err.strip()[:500], file=sys.stderr)
    return elapsed, usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024


def best(cmd, repeat, env=None):
    runs = [run(cmd, env) for _ in range(repeat)]
    return min(t for t, _, _ in runs), min(c for _, c, _ in runs), max(m for _, _, m in runs)


def mailbox(data, gb):
    path = os.path.join(data, f"forms-{gb:g}gb.mbox")
    if not os.path.exists(path):
        count = int(round(gb * PER_GB))
        print(f"generating {path} ({count} messages)...", flush=True)
        subprocess.run([sys.executable, os.path.join(HERE, "gen_mbox.py"), path + ".part", "--count", str(count),
                        "--size", str(int(gb * 1e9))], check=True)
        os.rename(path + ".part", path)
    return path


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", default="build/bin")
    ap.add_argument("--data", default="/tmp/kestrune-mbox")
    ap.add_argument("--sizes", default="0.25,0.5,1")
    ap.add_argument("--python-size", type=float, default=1)
    ap.add_argument("--repeat", type=int, default=3)
    args = ap.parse_args()

    sizes = [float(s) for s in args.sizes.split(",")]
    os.makedirs(args.data, exist_ok=True)
    needed = sum(s for s in sizes if not os.path.exists(os.path.join(args.data, f"forms-{s:g}gb.mbox"))) * 1.1e9
    free = shutil.disk_usage(args.data).free
    if needed > free:
        sys.exit(f"{args.data}: {needed / 1e9:.1f} GB needed, {free / 1e9:.1f} GB free")

    cli = os.path.join(args.bin, "kestrune-cli")
    home = tempfile.mkdtemp(prefix="kestrune-bench-")
    env = dict(os.environ, KESTRUNE_HOME=home)
    parse = [cli, "parse", "--start-field", "item="]

    # The same job: identical records on a small mailbox.
    small = os.path.join(args.data, "forms-check.mbox")
    if not os.path.exists(small):
        subprocess.run([sys.executable, os.path.join(HERE, "gen_mbox.py"), small, "--count", "1000",
                        "--size", "10000000"], check=True)
    ours = subprocess.run(parse + [small], stdout=subprocess.PIPE, env=env, check=True).stdout
    theirs = subprocess.run([sys.executable, os.path.join(HERE, "mbox_python.py"), small], stdout=subprocess.PIPE,
                            check=True).stdout
    print(f"records compared on 1,000 messages: {'identical' if ours == theirs else 'DIFFERENT'}")

    rows = []
    for gb in sizes:
        path = mailbox(args.data, gb)
        cat, _, _ = best(["cat", path], args.repeat)
        t, cpu, mem = best(parse + [path], args.repeat, env)
        py = run([sys.executable, os.path.join(HERE, "mbox_python.py"), path]) if gb == args.python_size else None
        rows.append((gb, os.path.getsize(path), cat, t, cpu, mem, py))

    print(f"\n{'mailbox':>8} {'messages':>9} {'cat':>7} {'ours':>8} {'cpu':>8} {'peak MB':>8} {'MB/s':>6} "
          f"{'python':>8} {'py cpu':>8} {'py MB':>6} {'py/ours':>8} {'cpu':>6}")
    for gb, size, cat, t, cpu, mem, py in rows:
        pys = (f"{py[0]:>7.1f}s {py[1]:>7.1f}s {py[2]:>6.0f} {py[0] / t:>8.1f} {py[1] / cpu:>6.1f}" if py
               else f"{'':>8} {'':>8} {'':>6} {'':>8} {'':>6}")
        print(f"{size / 1e9:>6.2f}GB {int(gb * PER_GB):>9} {cat:>6.2f}s {t:>7.2f}s {cpu:>7.2f}s {mem:>8.0f} "
              f"{size / 1e6 / t:>6.0f} {pys}")
    if len(rows) >= 2:
        first, last = rows[0], rows[-1]
        print(f"growth {first[1] / 1e9:.2f} GB -> {last[1] / 1e9:.2f} GB: {last[3] / first[3]:.2f}x time, "
              f"{last[4] / first[4]:.2f}x processor time for {last[1] / first[1]:.2f}x bytes")

    # The window: open the biggest mailbox and step to its last message.
    biggest = mailbox(args.data, max(sizes))
    out = subprocess.run([os.path.join(args.bin, "mbox_bench"), biggest], stdout=subprocess.PIPE, check=True)
    print("\nmbox_bench " + os.path.basename(biggest) + ":\n" + out.stdout.decode())
    shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main()
