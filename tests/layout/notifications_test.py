# SPDX-License-Identifier: GPL-3.0-or-later
"""Each notification e-mail of notifications.py through `kestrune-cli parse --json` with no
kestrune.ini: the layout and the fields expected, in the e-mail's order; the mail that is no form
response gives none. Then all of them as one mbox, in order. Then a form learned from each
(`forms learn`), which takes it into its export file as the record `parse` writes, and forms
with Layout= and LabelEnd set by hand."""

import json
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import notifications  # noqa: E402

cli = sys.argv[1]
passed = failed = 0


def check(ok, what):
    global passed, failed
    if ok:
        passed += 1
    else:
        failed += 1
        print("FAILED:", what)


def run(home, *paths, command=("parse", "--json")):
    env = dict(os.environ, KESTRUNE_HOME=home)
    return subprocess.run([cli, *command, *paths], env=env, capture_output=True)


def learned_form_takes_it(name, data):
    """forms learn from the e-mail, then parse --form: the record in the form's export file is
    the one parse writes, its fields in the e-mail's order."""
    with tempfile.TemporaryDirectory() as home:
        path = os.path.join(home, name + ".eml")
        with open(path, "wb") as f:
            f.write(data)
        learn = run(home, "learn", "f", path, command=("forms",))
        record = run(home, path, command=("parse",)).stdout
        taken = run(home, "--form", "f", path, command=("parse",))
        exported = open(os.path.join(home, "f.txt"), "rb").read() if os.path.exists(os.path.join(home, "f.txt")) else b""
        check(learn.returncode == 0 and taken.returncode == 0 and record and exported == record,
              "%s: learned form: %r %r %r / %r" % (name, learn.stdout, taken.stderr, exported, record))


def layout_settings_checked():
    """Layout= pins a layout and lets LabelEnd be longer; a name that is no layout is refused."""
    with tempfile.TemporaryDirectory() as home:
        path = os.path.join(home, "formmail.eml")
        with open(path, "wb") as f:
            f.write(notifications.formmail().as_bytes())
        with open(os.path.join(home, "kestrune.ini"), "w") as f:
            f.write("[Form pinned]\r\nFrom=nobody@example.com\r\nLayout=label-colon\r\nLabelEnd=: \r\n"
                    "Field1=email\r\nField2=name\r\n\r\n[Form wrong]\r\nSubject=x\r\nLayout=tables\r\n")
        r = run(home, "--route", path, command=("parse",))
        exported = open(os.path.join(home, "pinned.txt"), "rb").read().decode() if r.returncode == 0 else ""
        check(exported.startswith('"zoe@example.com","Zo\u00eb M\u00fcller","","19:30"'), "pinned: %r %r" % (exported, r.stderr))
        check(b'form "wrong": Layout: "tables" is none of auto, mailto-urlencoded' in r.stderr, "wrong: %r" % r.stderr)
        with open(os.path.join(home, "kestrune.ini"), "w") as f:
            f.write("[Form pinned]\r\nFrom=nobody@example.com\r\nLayout=json\r\n")
        r = run(home, "--route", path, command=("parse",))
        check(r.returncode == 1 and b"nothing to parse" in r.stderr, "pinned to another layout: %r" % r.stderr)


with tempfile.TemporaryDirectory() as home:
    mbox = b""
    for name, (build, layout, fields) in notifications.CASES.items():
        data = build().as_bytes()
        mbox += b"From wordpress@example.com Tue Jan  5 10:30:00 2027\n" + data.replace(b"\nFrom ", b"\n>From ") + b"\n"
        path = os.path.join(home, name + ".eml")
        with open(path, "wb") as f:
            f.write(data)
        r = run(home, path)
        lines = r.stdout.decode().splitlines()
        if fields is None:
            check(r.returncode == 1 and not lines, "%s: no response, got %r %r" % (name, lines, r.stderr))
            continue
        learned_form_takes_it(name, data)
        got = json.loads(lines[0]) if len(lines) == 1 else {}
        want = {"source": path, "form": None, "layout": layout, "fields": fields}
        check(got == want, "%s:\n  got  %s\n  want %s\n  %s" % (name, json.dumps(got, ensure_ascii=False),
                                                               json.dumps(want, ensure_ascii=False), r.stderr))
    path = os.path.join(home, "all.mbox")
    with open(path, "wb") as f:
        f.write(mbox)
    r = run(home, path)
    layouts = [json.loads(line)["layout"] for line in r.stdout.decode().splitlines()]
    check(layouts == [c[1] for c in notifications.CASES.values() if c[1]], "mbox: %r" % layouts)

def starting_label_set():
    """A starting field label set for mailto forms: a notification without it is read all the
    same; mail that is none still says the label is not there."""
    with tempfile.TemporaryDirectory() as home:
        with open(os.path.join(home, "kestrune.ini"), "w") as f:
            f.write("[SingleParse]\r\nStartField=item=\r\n")
        for name, want in (("wpforms", 0), ("newsletter", 1)):
            path = os.path.join(home, name + ".eml")
            with open(path, "wb") as f:
                f.write(notifications.CASES[name][0]().as_bytes())
            r = run(home, path)
            said = b'the First Field Label "item=" was not found' in r.stderr
            check(r.returncode == want and said == bool(want), "%s with a StartField: %r" % (name, r.stderr))


layout_settings_checked()
starting_label_set()
print("%d passed, %d failed" % (passed, failed))
sys.exit(1 if failed else 0)
