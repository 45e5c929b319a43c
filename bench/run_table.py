#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Times the extract-table reader against Python's csv module on a 1,000,000-record extract file
(about 100 MB), generated into bench/data/ on first use. Run from the repository after a build:

    python3 bench/run_table.py [--bin build/bin] [--records 1000000] [--repeat 3]

Each program runs in a process of its own and reports its load time and peak memory:
- table_bench FILE: the reader as the table window uses it;
- csv_read.py FILE: csv.reader into a list of rows;
- table_window_bench FILE (when built): the table window itself, under QT_QPA_PLATFORM=offscreen.
The best time of the runs is shown, with the peak memory of that run.
"""
import argparse
import os
import random
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))

FIRST = ["Ann", "Bob", "Carla", "Dmitri", "Eve", "Farouk", "Greta", "Hiro", "Ines", "Jonas"]
LAST = ["Smith", "Okafor", "Lindqvist", "Garcia", "Nakamura", "Rossi", "Dubois", "Kowalski"]
CITY = ["Springfield", "New York", "Portland", "Lyon", "Osaka", "Krakow", "Accra", "Leeds"]
ITEM = ["Garden Chair", "Lamp", "Table", "Parasol", "Bench", "Planter", "Hammock"]
COLOR = ["red", "blue", "green", "red ; blue", "black ; white", "teal"]


def record(rng, i):
    """One record as the parser writes it: values in double quotes, single commas, CR LF."""
    fields = [
        f"{rng.randint(1, 12)}/{rng.randint(1, 28)}/2026",
        f"{rng.choice(FIRST)} {rng.choice(LAST)}",
        rng.choice(CITY),
        rng.choice(ITEM),
        rng.choice(COLOR),
        str(rng.randint(1, 40)),
        f"u{i}@example.org",
        f"Order {i:07d}",
        "yes" if i % 3 else "no",
    ]
    if i % 1000 == 7:  # a comment typed over several lines
        fields[7] = "Please deliver\r\nto the back door\r\nafter 5 pm"
    if i % 50 == 3:
        fields.append("gift wrap")  # a tenth field, past the column count
    elif i % 70 == 5:
        fields.pop()  # eight fields
    return '"' + '","'.join(fields) + '"\r\n'


def generate(path, records):
    rng = random.Random(20261216)
    tmp = path + ".part"
    with open(tmp, "w", encoding="latin-1", newline="") as out:
        chunk = []
        for i in range(records):
            chunk.append(record(rng, i))
            if len(chunk) == 10000:
                out.write("".join(chunk))
                chunk.clear()
        out.write("".join(chunk))
    os.replace(tmp, path)


def parse_line(text):
    return {k: v for k, v in (item.split("=", 1) for item in text.split())}


def best_run(cmd, repeat, env=None):
    best = None
    for _ in range(repeat):
        out = subprocess.run(cmd, stdout=subprocess.PIPE, check=True, env=env, text=True).stdout
        fields = parse_line(out.strip().splitlines()[-1])
        key = "seconds" if "seconds" in fields else "load_ms"
        value = float(fields[key]) / (1000 if key == "load_ms" else 1)
        if best is None or value < best[0]:
            best = (value, fields)
    return best


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", default="build/bin")
    ap.add_argument("--records", type=int, default=1000000)
    ap.add_argument("--repeat", type=int, default=3)
    args = ap.parse_args()

    data = os.path.join(HERE, "data")
    os.makedirs(data, exist_ok=True)
    path = os.path.join(data, f"extract-{args.records}.txt")
    if not os.path.exists(path):
        print(f"generating {path} ...", flush=True)
        generate(path, args.records)
    size = os.path.getsize(path)
    mb = size / 1e6

    ours_s, ours = best_run([os.path.join(args.bin, "table_bench"), path], args.repeat)
    py_s, py = best_run([sys.executable, os.path.join(HERE, "csv_read.py"), path], args.repeat)

    print(f"file: {path}, {mb:.1f} MB, {ours['rows']} records, {ours['columns']} columns")
    print(f"{'':>20} {'time':>9} {'MB/s':>7} {'peak memory':>12} {'peak / file':>12}")
    for name, secs, fields in (("table reader", ours_s, ours), ("python csv", py_s, py)):
        peak = int(fields["peak_kb"]) * 1024
        print(f"{name:>20} {secs:>8.3f}s {mb / secs:>7.0f} {peak / 1e6:>9.1f} MB {peak / size:>12.2f}")
    print(f"python / reader: {py_s / ours_s:.1f}x")
    if ours["rows"] != py["rows"]:
        print(f"note: row counts differ (reader {ours['rows']}, csv {py['rows']})")

    window = os.path.join(args.bin, "table_window_bench")
    if os.path.exists(window):
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
        win_s, win = best_run([window, path], args.repeat, env)
        peak = int(win["peak_kb"]) * 1024
        base = int(win["base_kb"]) * 1024
        print(f"{'table window':>20} {win_s:>8.3f}s {mb / win_s:>7.0f} {peak / 1e6:>9.1f} MB {peak / size:>12.2f}"
              f"  (Qt before loading: {base / 1e6:.1f} MB; longest wait for events {win['longest_wait_ms']} ms"
              f" over {win['event_turns']} turns; scroll to the end {win['scroll_to_bottom_ms']} ms)")
        print(f"{'':>20} sort by the e-mail column {win['sort_ms']} ms; filter: first key {win['filter_first_key_ms']} ms,"
              f" next key {win['filter_next_key_ms']} ms, cleared {win['filter_cleared_ms']} ms")
        print(f"python / window: {py_s / win_s:.1f}x")


if __name__ == "__main__":
    main()
