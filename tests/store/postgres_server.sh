#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A throwaway PostgreSQL server for the tests: on 127.0.0.1 on a free port, in a folder of its
# own, with a certificate made for the run (TLS offered, not required), password (SCRAM)
# authentication and one user kestrune (password "secret") owning the database kestrune.
#
#   postgres_server.sh start DIR   starts it; prints its port and writes it to DIR/port; the
#                                  certificate is DIR/server.crt
#   postgres_server.sh stop DIR    stops it at once; nothing when not running
# As root (CI), the server runs as the user postgres, which then owns DIR's data.
set -euo pipefail

command_name=${1:?start or stop}
dir=${2:?the folder of the server}
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)

bin=/usr/lib/postgresql/15/bin
[ -x "$bin/initdb" ] || bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)
[ -x "$bin/initdb" ] || { echo "PostgreSQL's server is not installed (scripts/deps.sh installs it)" >&2; exit 1; }

as_server() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u postgres -- "$@"
  else
    "$@"
  fi
}

case "$command_name" in
  stop)
    if [ -f "$dir/data/postmaster.pid" ]; then
      # immediate: a throwaway server needs no orderly shutdown.
      as_server "$bin/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
    fi
    exit 0
    ;;
  start) ;;
  *)
    echo "usage: $0 start|stop DIR" >&2
    exit 2
    ;;
esac

if [ "$(id -u)" -eq 0 ]; then
  chown postgres: "$dir"
  chmod 0755 "$dir"
fi

if [ ! -d "$dir/data" ]; then
  echo secret > "$dir/pwfile.tmp"
  [ "$(id -u)" -eq 0 ] && chown postgres: "$dir/pwfile.tmp"
  as_server "$bin/initdb" -D "$dir/data" -U kestrune --pwfile="$dir/pwfile.tmp" -A scram-sha-256 -E UTF8 \
    --locale=C.UTF-8 >/dev/null
  rm -f "$dir/pwfile.tmp"
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=localhost" \
    -addext "subjectAltName=DNS:localhost,IP:127.0.0.1" \
    -keyout "$dir/server.key" -out "$dir/server.crt" 2>/dev/null
  cp "$dir/server.key" "$dir/server.crt" "$dir/data/"
  chmod 0600 "$dir/data/server.key"
  [ "$(id -u)" -eq 0 ] && chown postgres: "$dir/data/server.key" "$dir/data/server.crt"
  chmod a+r "$dir/server.crt"
  cat > "$dir/data/pg_hba.conf" <<HBA
host all all 127.0.0.1/32 scram-sha-256
HBA
  [ "$(id -u)" -eq 0 ] && chown postgres: "$dir/data/pg_hba.conf"
fi

# A free port: asked of the system, then given to the server (another test may take it in the
# meantime; the start then fails and is tried again).
for attempt in 1 2 3 4 5; do
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  if as_server "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 30 \
      -o "-c listen_addresses=127.0.0.1 -p $port -k $dir -c ssl=on -c unix_socket_permissions=0777" \
      start >/dev/null 2>&1; then
    echo "$port" > "$dir/port"
    if [ ! -f "$dir/made" ]; then
      PGPASSWORD=secret "$bin/psql" -q -h 127.0.0.1 -p "$port" -U kestrune -d postgres -c "CREATE DATABASE kestrune" >/dev/null
      touch "$dir/made"
    fi
    echo "$port"
    exit 0
  fi
done
echo "PostgreSQL did not start:" >&2
cat "$dir/server.log" >&2 || true
exit 1
