#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Export files and database tables against their peers: kestrune-cli parse --export and --route of
# an mbox of COUNT small responses, each against parse to standard output of the same mbox; the
# same route into SQLite against sqlite3 .import, and into PostgreSQL (the tests' throwaway server,
# started here and stopped at the end) against psql \copy, both of the same rows as CSV into a
# table with the same UNIQUE column. Each time is a whole process, best of REPEAT.
#   bench/run_targets.sh [COUNT [REPEAT [BIN]]]      (defaults: 1000000, 3, build/bin)
set -euo pipefail
count=${1:-1000000}
repeat=${2:-3}
bin=$(cd "${3:-build/bin}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
dir=$(mktemp -d /tmp/kestrune-targets-XXXXXX)
[ "$(id -u)" -eq 0 ] && chmod 0755 "$dir"
trap 'bash "$here/../tests/store/postgres_server.sh" stop "$dir/pg"; rm -rf "$dir"' EXIT
port=$(bash "$here/../tests/store/postgres_server.sh" start "$dir/pg" | tail -1)
echo "127.0.0.1:$port:kestrune:kestrune:secret" > "$dir/pgpass"
chmod 0600 "$dir/pgpass"
export PGPASSFILE="$dir/pgpass"
uri="postgresql://kestrune@127.0.0.1:$port/kestrune?sslmode=disable"

python3 - "$dir" "$count" <<'PY'
import csv, sys
out, n = sys.argv[1], int(sys.argv[2])
with open(out + "/orders.mbox", "w") as box, open(out + "/rows.csv", "w", newline="") as rows:
    w = csv.writer(rows)
    for i in range(n):
        box.write(f"From shop@example.com Thu Dec 17 10:00:00 2026\nFrom: shop{i}@example.com\n"
                  f"To: orders@example.com\nSubject: New order\nDate: Thu, 17 Dec 2026 10:00:00 +0000\n"
                  f"Message-ID: <order{i}@example.com>\nMIME-Version: 1.0\n"
                  f"Content-Type: text/plain; charset=\"utf-8\"\nContent-Transfer-Encoding: 8bit\n\n"
                  f"name=Customer {i}&item=Garden Chair&city=New York&qty={i % 7}&note=50%25 off\n\n")
        w.writerow([f"Customer {i}", "Garden Chair", "New York", str(i % 7), "50% off",
                    "Thu, 17 Dec 2026 10:00:00 +0000", f"shop{i}@example.com", "New order",
                    f"<order{i}@example.com>", "2027-01-05T00:00:00Z", f"id:order{i}@example.com"])
PY
columns='"Name" TEXT, "Item" TEXT, "City" TEXT, "Qty" TEXT, "Note" TEXT, received TEXT, sender TEXT, subject TEXT, message_id TEXT, exported_at TEXT, response_id TEXT NOT NULL UNIQUE'
form='[SingleParse]\nEndTag=&\nLabelEnd==\nStartField=name=\n\n[Form Orders]\nSubject=order\n%s\nField1=name\nField2=item\nField3=city\nField4=qty\nField5=note\n'
for target in file sqlite pg; do mkdir -p "$dir/$target"; done
printf "$form" "Export=Orders.txt" > "$dir/file/kestrune.ini"
printf "$form" "Database=responses.db" > "$dir/sqlite/kestrune.ini"
printf "$form" "Database=$uri" > "$dir/pg/kestrune.ini"
printf 'PRAGMA journal_mode=WAL;\nPRAGMA synchronous=FULL;\nCREATE TABLE orders (%s);\n.mode csv\n.import %s orders\n' \
  "$columns" "$dir/rows.csv" > "$dir/import.sql"

# The best wall time of REPEAT runs of a shell command, in seconds.
best() {
  python3 - "$repeat" "$1" <<'PY'
import subprocess, sys, time
times = []
for _ in range(int(sys.argv[1])):
    start = time.monotonic()
    subprocess.run(["bash", "-c", sys.argv[2]], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    times.append(time.monotonic() - start)
print(f"{min(times):.2f}")
PY
}
cli="$bin/kestrune-cli"
row() { python3 -c 'import sys; print(f"| {sys.argv[1]} | {sys.argv[2]} s | {sys.argv[3]} s | {float(sys.argv[2]) / float(sys.argv[3]):.2f} |")' "$@"; }
echo "| $count responses | ours | peer | ours / peer |"
echo "|---|---:|---:|---:|"
stdout=$(best "KESTRUNE_HOME=$dir/file '$cli' parse '$dir/orders.mbox'")
row "parse --export / parse to stdout" \
  "$(best "rm -f $dir/file/Out.txt*; KESTRUNE_HOME=$dir/file '$cli' parse --export Out.txt '$dir/orders.mbox'")" "$stdout"
row "parse --route into the export file / parse to stdout" \
  "$(best "rm -f $dir/file/Orders.txt*; KESTRUNE_HOME=$dir/file '$cli' parse --route '$dir/orders.mbox'")" "$stdout"
row "parse --route into SQLite / sqlite3 .import" \
  "$(best "rm -f $dir/sqlite/responses.db*; KESTRUNE_HOME=$dir/sqlite '$cli' parse --route '$dir/orders.mbox'")" \
  "$(best "rm -f $dir/peer.db*; sqlite3 $dir/peer.db < $dir/import.sql")"
row "parse --route into PostgreSQL / psql \\copy" \
  "$(best "psql -X -q '$uri' -c 'DROP TABLE IF EXISTS orders'; KESTRUNE_HOME=$dir/pg '$cli' parse --route '$dir/orders.mbox'")" \
  "$(best "psql -X -q '$uri' -c 'DROP TABLE IF EXISTS peer' -c 'CREATE TABLE peer ($columns)' -c '\\copy peer FROM $dir/rows.csv CSV'")"
