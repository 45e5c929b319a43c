#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A throwaway IMAP server for the tests: Dovecot on 127.0.0.1, in a folder of its own, with a
# certificate made for the run and one user (kestrune, password "secret") whose mail is the Maildir
# DIR/mail/kestrune/Maildir, all running as the current user.
#
#   dovecot_server.sh start DIR [URL]   starts it; prints its port (TLS from the first byte) and
#                                 writes it to DIR/port, the certificate's key pin to DIR/key-pin.
#                                 With URL, the user logs in with an OAuth2 access token instead
#                                 (SASL OAUTHBEARER and XOAUTH2), checked at that token
#                                 introspection address; OAUTH_MECHANISMS names the mechanisms
#                                 offered (default: both)
#   dovecot_server.sh stop DIR    stops it (and everything it started); nothing when not running
#   dovecot_server.sh uidvalidity DIR N   gives the INBOX the UIDVALIDITY N
# Messages are added by writing files into the Maildir's new folder (readable by everyone).
set -euo pipefail

command_name=${1:?start or stop}
dir=${2:?the folder of the server}
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)

# The master leads a process group of its own; all of it goes, at once, whatever it was doing.
stop() {
  if [ -f "$dir/run/master.pid" ]; then
    local pid
    pid=$(cat "$dir/run/master.pid")
    # A throwaway server needs no orderly shutdown: a moment for SIGTERM, then SIGKILL.
    if kill -TERM -- "-$pid" 2>/dev/null; then
      sleep 0.2
      kill -KILL -- "-$pid" 2>/dev/null || true
      # Gone once only zombies are left, which whoever adopted them reaps in its own time.
      for _ in $(seq 1 40); do
        ps -e -o pgid=,stat= | awk -v g="$pid" '$1 == g && $2 !~ /^Z/ { found = 1 } END { exit !found }' || break
        sleep 0.05
      done
    fi
    rm -f "$dir/run/master.pid"
  fi
}

case "$command_name" in
  stop)
    stop
    exit 0
    ;;
  uidvalidity)
    # Gives the test user's INBOX a new UIDVALIDITY, as a server does after rebuilding its index.
    doveadm -c "$dir/dovecot.conf" mailbox update -u kestrune --uid-validity "${3:?the new UIDVALIDITY}" INBOX
    exit 0
    ;;
  start) ;;
  *)
    echo "usage: $0 start|stop|uidvalidity DIR [N]" >&2
    exit 2
    ;;
esac

dovecot_bin=$(command -v dovecot || echo /usr/sbin/dovecot)
[ -x "$dovecot_bin" ] || { echo "dovecot is not installed (scripts/deps.sh installs it)" >&2; exit 1; }

mkdir -p "$dir/run" "$dir/state" "$dir/mail/kestrune/Maildir"/{cur,new,tmp}
user=$(id -un)
group=$(id -gn)
# Dovecot runs its login and mail processes as any user but root: as root (CI), they run as the
# user the package made for logins, which must then reach the sockets and the mail in the folder.
login_user=$user
mail_uid=$(id -u)
mail_gid=$(id -g)
if [ "$(id -u)" -eq 0 ]; then
  login_user=dovenull
  id dovenull >/dev/null 2>&1 || login_user=nobody
  mail_uid=$(id -u "$login_user")
  mail_gid=$(id -g "$login_user")
  chmod go+rx "$dir"
  chmod -R a+rwX "$dir/mail"
fi

if [ ! -f "$dir/cert.pem" ]; then
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=localhost" \
    -addext "subjectAltName=DNS:localhost,IP:127.0.0.1" \
    -keyout "$dir/key.pem" -out "$dir/cert.pem" 2>/dev/null
  # The certificate's key as a client pins it: sha256// and the base64 of its SHA-256.
  echo "sha256//$(openssl x509 -pubkey -noout -in "$dir/cert.pem" | openssl pkey -pubin -outform der |
    openssl dgst -sha256 -binary | base64)" > "$dir/key-pin"
fi
echo "kestrune:{PLAIN}secret::::::" > "$dir/passwd"
introspection=${3:-}
mechanisms="plain login"
passdb="driver = passwd-file
  args = scheme=PLAIN username_format=%u $dir/passwd"
if [ -n "$introspection" ]; then
  mechanisms=${OAUTH_MECHANISMS:-oauthbearer xoauth2}
  passdb="driver = oauth2
  mechanisms = $mechanisms
  args = $dir/oauth2.conf"
  cat > "$dir/oauth2.conf" <<OAUTH
introspection_mode = post
introspection_url = $introspection
force_introspection = yes
username_attribute = username
active_attribute = active
active_value = true
OAUTH
fi

# A free port: bind to port 0 and keep the number the system chose.
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()')

cat > "$dir/dovecot.conf" <<CONF
base_dir = $dir/run
state_dir = $dir/state
log_path = $dir/dovecot.log
info_log_path = $dir/dovecot.log
instance_name = kestrune-test-$port
protocols = imap
listen = 127.0.0.1
ssl = yes
ssl_cert = <$dir/cert.pem
ssl_key = <$dir/key.pem
ssl_min_protocol = TLSv1.2
disable_plaintext_auth = no
auth_mechanisms = $mechanisms
default_internal_user = $user
default_internal_group = $group
default_login_user = $login_user
first_valid_uid = 0
first_valid_gid = 0
mail_location = maildir:$dir/mail/%u/Maildir
passdb {
  $passdb
}
userdb {
  driver = static
  args = uid=$mail_uid gid=$mail_gid home=$dir/mail/%u
}
service imap-login {
  inet_listener imap {
    port = 0
  }
  inet_listener imaps {
    address = 127.0.0.1
    port = $port
    ssl = yes
  }
}
service anvil {
  chroot =
}
service imap-login {
  chroot =
}
service stats {
  unix_listener stats-reader {
    mode = 0600
  }
  unix_listener stats-writer {
    mode = 0600
  }
}
CONF

setsid "$dovecot_bin" -F -c "$dir/dovecot.conf" </dev/null >/dev/null 2>&1 &
# Ready once the master has written its pid and the port takes connections.
for _ in $(seq 1 100); do
  if [ -f "$dir/run/master.pid" ] && (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
    echo "$port" > "$dir/port"
    echo "$port"
    exit 0
  fi
  sleep 0.05
done
echo "dovecot did not start; its log:" >&2
cat "$dir/dovecot.log" >&2 || true
stop
exit 1
