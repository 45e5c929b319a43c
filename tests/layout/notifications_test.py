"""Each notification e-mail of notifications.py through `kestrune-cli parse --json` with no
kestrune.ini: the layout and the fields expected, in the e-mail's order; the mail that is no form
response gives none. Then all of them as one mbox, in order."""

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


def run(home, *paths):
    env = dict(os.environ, KESTRUNE_HOME=home)
    return subprocess.run([cli, "parse", "--json", *paths], env=env, capture_output=True)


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

print("%d passed, %d failed" % (passed, failed))
sys.exit(1 if failed else 0)
