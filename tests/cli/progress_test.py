#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""kestrune-cli's progress on a terminal, as a user sees it: standard error on a pseudo-terminal
(the pty module), standard output on a file or the terminal. progress_test.py KESTRUNE-CLI"""
import os
import re
import pty
import select
import subprocess
import sys
import tempfile
import threading
import time

cli = sys.argv[1]
failures = []


def fail(what):
    failures.append(what)
    print("FAIL: " + what)


def run(args, home, stdout_tty=False, stderr_tty=True):
    """Runs cli with args; returns (status, what the terminal showed, standard output)."""
    master, slave = pty.openpty()
    out = tempfile.TemporaryFile()
    env = dict(os.environ, KESTRUNE_HOME=home, COLUMNS="100")
    proc = subprocess.Popen([cli] + args, stdin=subprocess.DEVNULL,
                            stdout=slave if stdout_tty else out,
                            stderr=slave if stderr_tty else subprocess.PIPE, env=env)
    os.close(slave)
    shown = b""
    while True:
        ready, _, _ = select.select([master], [], [], 30)
        if not ready:
            break
        try:
            chunk = os.read(master, 65536)
        except OSError:  # the terminal closed: the program ended
            break
        if not chunk:
            break
        shown += chunk
    err = proc.stderr.read() if not stderr_tty else b""
    status = proc.wait(timeout=60)
    os.close(master)
    out.seek(0)
    return status, shown + err, out.read()


def slow_inputs(home, count, bad=None):
    """count named pipes, each one message, written a tenth of a second apart by a thread: a run
    over them lasts that long on any machine, with outcomes all along."""
    paths = []
    for i in range(count):
        path = os.path.join(home, "in%03d.eml" % i)
        if os.path.exists(path):
            os.unlink(path)
        os.mkfifo(path)
        paths.append(path)

    def feed():
        for i, path in enumerate(paths):
            time.sleep(0.1)
            body = "nothing here\n" if i == bad else "item=chair%d&city=Springfield\n" % i
            with open(path, "w") as f:
                f.write("From: a@example.com\nMessage-ID: <%d.%f@example.com>\n\n%s" % (i, time.time(), body))

    threading.Thread(target=feed, daemon=True).start()
    return paths


with tempfile.TemporaryDirectory() as home:
    mbox = os.path.join(home, "big.mbox")
    with open(mbox, "w") as f:
        for i in range(20000):
            f.write("From a@example.com Thu Dec 17 10:00:00 2026\nFrom: a@example.com\n"
                    "Message-ID: <%d@example.com>\n\nitem=chair%d&city=Springfield\n\n" % (i, i))

    # Exporting on a terminal: the line is rewritten in place (a carriage return, the rest of the
    # old line erased), counts up, fits the terminal, and is gone at the end; a failure is said on
    # a line of its own; the summary after it stands alone.
    status, shown, out = run(["parse", "--start-field", "item=", "--export", "Orders.txt", "--summary"] +
                             slow_inputs(home, 12, bad=5), home)
    text = shown.decode("utf-8", "replace")
    updates = [u for u in text.split("\r") if "message" in u and "exported" in u and not u.endswith("\n")]
    if status != 1:
        fail("parse --export with one bad message: status %d" % status)
    if len(updates) < 3:
        fail("no progress updated in place on the terminal: %r" % text[:600])
    elif not all(u.endswith("\x1b[K") for u in updates):
        fail("a progress line does not erase what is left of the old line: %r" % updates)
    if any(len(u.replace("\x1b[K", "")) > 100 for u in updates):
        fail("a progress line wider than the terminal: %r" % max(updates, key=len))
    counts = [int(u.split("kestrune-cli: ")[-1].split(" ")[0]) for u in updates]
    if counts != sorted(counts) or len(set(counts)) < 2:
        fail("the count does not go up: %r" % counts)
    if not text.endswith("\r\x1b[Kkestrune-cli: 11 exported, 0 skipped as duplicates, 1 failed\r\n"):
        fail("the line is not taken away before the summary: %r" % text[-300:])
    if not re.search(r"\r\x1b\[Kkestrune-cli: [^\r\n]*in005\.eml: [^\r\n]*\r\n", text):
        fail("the failure is not said on a line of its own: %r" % text)

    # Standard error not a terminal (a log, cron): no progress at all, the same words.
    status, shown, out = run(["parse", "--start-field", "item=", "--export", "Other.txt", "--summary"] +
                             slow_inputs(home, 5), home, stderr_tty=False)
    if shown != b"kestrune-cli: 5 exported, 0 skipped as duplicates, 0 failed\n":
        fail("progress or escapes where standard error is no terminal: %r" % shown[:300])

    # Records on standard output to the same terminal show the progress themselves.
    status, shown, out = run(["parse", "--start-field", "item="] + slow_inputs(home, 5), home, stdout_tty=True)
    if b"message" in shown or b"\x1b[K" in shown or shown.count(b"Springfield") != 5:
        fail("a progress line among the records on the terminal: %r" % shown)

    # Records to a file, progress on the terminal; a mailbox's messages are counted one by one.
    status, shown, out = run(["parse", "--start-field", "item="] + slow_inputs(home, 5) + [mbox], home)
    if b" messages: " not in shown or out.count(b"\r\n") != 20005:
        fail("parse to a file: no progress, or records lost: %r, %d" % (shown[-200:], out.count(b"\r\n")))
    if shown and not shown.endswith(b"\r\x1b[K"):
        fail("the line is not taken away at the end: %r" % shown[-100:])

    # A workbook or a PDF is not written to a terminal.
    with open(os.path.join(home, "t.txt"), "w") as f:
        f.write('"a","b"\r\n')
    for args in (["table", "--xlsx", "-", os.path.join(home, "t.txt")],
                 ["print", os.path.join(home, "t.txt"), "--pdf", "-"]):
        status, shown, out = run(args, home, stdout_tty=True)
        if status != 1 or b"standard output: a terminal, which" not in shown or b"PK" in shown or b"%PDF" in shown:
            fail("%s to a terminal: status %d, %r" % (" ".join(args[:3]), status, shown[:200]))

sys.exit(1 if failures else 0)
