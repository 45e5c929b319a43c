#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The database benchmark: store_bench into SQLite and into a PostgreSQL server started here (the
# tests' throwaway server, in a temporary folder, stopped at the end).
#   bench/run_store.sh [COUNT] [BIN]      (defaults: 1000000, build/bin)
set -euo pipefail
count=${1:-1000000}
bin=${2:-build/bin}
here=$(cd "$(dirname "$0")" && pwd)
dir=$(mktemp -d /tmp/kestrune-pgbench-XXXXXX)
[ "$(id -u)" -eq 0 ] && chmod 0755 "$dir"
trap 'bash "$here/../tests/store/postgres_server.sh" stop "$dir/pg"; rm -rf "$dir"' EXIT
port=$(bash "$here/../tests/store/postgres_server.sh" start "$dir/pg" | tail -1)
echo "127.0.0.1:$port:kestrune:kestrune:secret" > "$dir/pgpass"
chmod 0600 "$dir/pgpass"
PGPASSFILE="$dir/pgpass" "$bin/store_bench" "$count" "postgresql://kestrune@127.0.0.1:$port/kestrune?sslmode=disable"
