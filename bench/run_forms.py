#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Forms over a mixed mailbox: kestrune-cli parse --route on an mbox of 200,000 messages (2 GB) of
which 2,000 are responses of two forms (gen_mixed.py), against decoding every message with one
set of settings (parse --export, the path without forms), and cat. Run after a build:

    python3 bench/run_forms.py [--bin build/bin] [--data /tmp/kestrune-mbox] [--repeat 3]

Each time is the wall time of a whole process, best of --repeat, with the processor time and the
peak resident memory; the export files are removed before each run, so every run exports.
"""
import argparse
import glob
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))

INI = """[SingleParse]
EndTag=&
LabelEnd==
StartField=item=

[Form Orders]
Subject=Order
Export=Orders.txt
Field1=item
Field2=name
Field3=city
Field4=qty
Field5=comment
Field6=id

[Form Contact]
EndTag=
LabelEnd=:
StartField=Name:
EndMarker=-----
Export=Contact.txt
Field1=Name
Field2=Email
Field3=Message
"""


def run(cmd, env):
    """Wall time, processor time and peak resident memory (MB) of one run; standard error goes to
    a file (the path without forms reports every message that is no response)."""
    with tempfile.TemporaryFile() as err:
        start = time.perf_counter()
        proc = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=err, env=env)
        _, _, usage = os.wait4(proc.pid, 0)
        elapsed = time.perf_counter() - start
        err.seek(0)
        lines = err.read().decode(errors="replace").splitlines()
    if lines:
        print(cmd[1] if len(cmd) > 1 else cmd[0], "said:", lines[-1][:300], file=sys.stderr)
    return elapsed, usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", default="build/bin")
    ap.add_argument("--data", default="/tmp/kestrune-mbox")
    ap.add_argument("--repeat", type=int, default=3)
    args = ap.parse_args()
    os.makedirs(args.data, exist_ok=True)
    mbox = os.path.join(args.data, "mixed-2gb.mbox")
    if not os.path.exists(mbox):
        print("generating", mbox, file=sys.stderr)
        subprocess.run([sys.executable, os.path.join(HERE, "gen_mixed.py"), mbox + ".part"], check=True)
        os.rename(mbox + ".part", mbox)
    size = os.path.getsize(mbox)
    cli = os.path.join(args.bin, "kestrune-cli")
    home = tempfile.mkdtemp(prefix="kestrune-forms-bench-")
    with open(os.path.join(home, "kestrune.ini"), "w") as f:
        f.write(INI)
    env = dict(os.environ, KESTRUNE_HOME=home)

    def timed(cmd):
        runs = []
        for _ in range(args.repeat):
            for path in glob.glob(os.path.join(home, "*.txt*")) + glob.glob(os.path.join(home, "*.hdr")):
                os.remove(path)
            runs.append(run(cmd, env))
        return min(t for t, _, _ in runs), min(c for _, c, _ in runs), max(m for _, _, m in runs)

    jobs = [
        ("cat", ["cat", mbox]),
        ("parse --route", [cli, "parse", "--route", "--summary", mbox]),
        ("parse --export (every message decoded)", [cli, "parse", "--export", "All.txt", "--summary", mbox]),
    ]
    results = {name: timed(cmd) for name, cmd in jobs}
    print(f"mailbox: {size / 1e9:.2f} GB")
    print(f"| job | wall | processor | MB/s | peak memory |")
    print(f"|---|---:|---:|---:|---:|")
    for name, (wall, cpu, mem) in results.items():
        print(f"| {name} | {wall:.2f} s | {cpu:.2f} s | {size / wall / 1e6:.0f} | {mem:.0f} MB |")
    route = results["parse --route"][0]
    every = results["parse --export (every message decoded)"][0]
    print(f"\n--route is {every / route:.1f} times faster than decoding every message")


if __name__ == "__main__":
    main()
