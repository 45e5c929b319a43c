#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Per core against plain C, and a mailbox on five cores against one.

    bench/run_percore.py [--bin build/bin] [--before OTHER/bin] [--size 100] [--rounds 5]
                         [--mbox-gb 0.25] [--data /tmp/kestrune-mbox] [SHAPE...]

- Every shape of gen_shapes.py: `baseline` (bench/baseline.c, one thread) and `kestrune-cli parse
  --whole --no-date`, both under `taskset -c 0`; their outputs are compared once, untimed (they
  must be byte for byte the same), then timed in alternating rounds. The figure is processor time
  (user and system, all threads, from wait4), median of the rounds.
- A mailbox of gen_mbox.py: `kestrune-cli parse --start-field item=` under `taskset -c 0-4` and
  under `taskset -c 0`, alternating; processor time and wall time, medians.

With --before, a second build's kestrune-cli (an earlier commit, built apart) runs in the same
rounds, so that before and after are measured side by side on the same machine minute.
"""
import argparse
import os
import statistics
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import gen_shapes  # noqa: E402
import run_mbox  # noqa: E402  (the mailbox, generated once, and a timed run)
import run_shapes  # noqa: E402  (the shapes' files, generated once)


def medians(cmds, rounds, env):
    """Each command's median processor and wall seconds over alternating rounds."""
    cpu = {k: [] for k in cmds}
    wall = {k: [] for k in cmds}
    for _ in range(rounds):
        for name, cmd in cmds.items():
            w, c, _ = run_mbox.run(cmd, env)
            cpu[name].append(c)
            wall[name].append(w)
    return {k: statistics.median(v) for k, v in cpu.items()}, {k: statistics.median(v) for k, v in wall.items()}


def shapes(args, env, programs):
    print(f"{'shape':<12} {'C':>7}" + "".join(f" {name:>7} {name + '/C':>9}" for name in programs))
    for shape in args.shapes:
        path = run_shapes.shape_file(shape, args.size)
        options = gen_shapes.SHAPES[shape]
        mode = "url" if options[1] == "&" else "lines"
        cmds = {"C": ["taskset", "-c", "0", os.path.join(args.bin, "baseline"), mode, path]}
        for name, cli in programs.items():
            cmds[name] = ["taskset", "-c", "0", cli, "parse", "--whole", "--no-date", *options, path]
        outputs = {k: subprocess.run(c, env=env, capture_output=True, check=True).stdout for k, c in cmds.items()}
        for name in programs:
            if outputs[name] != outputs["C"]:
                sys.exit(f"{shape}: {name}'s output differs from the C program's")
        cpu, _ = medians(cmds, args.rounds, env)
        print(f"{shape:<12} {cpu['C']:>6.3f}s" +
              "".join(f" {cpu[name]:>6.3f}s {cpu[name] / cpu['C']:>9.2f}" for name in programs), flush=True)


def mailbox(args, env, programs):
    path = run_mbox.mailbox(args.data, args.mbox_gb)
    cmds = {}
    for name, cli in programs.items():
        for cores in ("0-4", "0"):
            cmds[(name, cores)] = ["taskset", "-c", cores, cli, "parse", "--start-field", "item=", path]
    cpu, wall = medians(cmds, args.rounds, env)
    print(f"\nmailbox {os.path.basename(path)}: processor (wall) seconds, median of {args.rounds}")
    print(f"{'build':<8} {'5 cores':>15} {'1 core':>15} {'cpu 5/1':>8}")
    for name in programs:
        five, one = (name, "0-4"), (name, "0")
        print(f"{name:<8} {cpu[five]:>6.3f} ({wall[five]:.3f}) {cpu[one]:>6.3f} ({wall[one]:.3f}) "
              f"{cpu[five] / cpu[one]:>8.2f}")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", default=os.path.join(os.path.dirname(HERE), "build", "bin"))
    ap.add_argument("--before", help="another build's bin folder, measured in the same rounds")
    ap.add_argument("--size", type=float, default=100)
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--mbox-gb", type=float, default=0.25)
    ap.add_argument("--data", default="/tmp/kestrune-mbox")
    ap.add_argument("--no-mbox", action="store_true")
    ap.add_argument("shapes", nargs="*", default=list(gen_shapes.SHAPES))
    args = ap.parse_args()

    home = os.path.join(HERE, "data", "shapes", "home")
    os.makedirs(home, exist_ok=True)
    env = dict(os.environ, KESTRUNE_HOME=home)
    env.pop("G_SLICE", None)  # the programs' own choice is measured
    programs = {"ours": os.path.join(args.bin, "kestrune-cli")}
    if args.before:
        programs["before"] = os.path.join(args.before, "kestrune-cli")
    shapes(args, env, programs)
    if not args.no_mbox:
        mailbox(args, env, programs)


if __name__ == "__main__":
    main()
