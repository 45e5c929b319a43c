#!/usr/bin/env bash
# A throwaway IMAP server for the tests: Dovecot on 127.0.0.1, in a folder of its own, with a
# certificate made for the run and one user (kestrune, password "secret") whose mail is the Maildir
# DIR/mail/kestrune/Maildir, all running as the current user.
#
#   dovecot_server.sh start DIR   starts it; prints "PORT" (implicit TLS) and writes DIR/port
#   dovecot_server.sh stop DIR    stops it (and everything it started); nothing when not running
#   dovecot_server.sh uidvalidity DIR N   gives the INBOX the UIDVALIDITY N
# Messages are added by writing files into the Maildir's new folder (readable by everyone).
set -euo pipefail

command_name=${1:?start or stop}
dir=${2:?the folder of the server}
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)

stop() {
  if [ -f "$dir/run/master.pid" ]; then
    local pid
    pid=$(cat "$dir/run/master.pid")
    # The master ends its own children on SIGTERM; wait for it so that the port is free.
    if kill -TERM "$pid" 2>/dev/null; then
      for _ in $(seq 1 100); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.05
      done
      kill -KILL "$pid" 2>/dev/null || true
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
mkdir -p "$dir/run" "$dir/state" "$dir/mail/kestrune/Maildir"/{cur,new,tmp}

if [ ! -f "$dir/cert.pem" ]; then
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=localhost" \
    -addext "subjectAltName=DNS:localhost,IP:127.0.0.1" \
    -keyout "$dir/key.pem" -out "$dir/cert.pem" 2>/dev/null
fi
echo "kestrune:{PLAIN}secret::::::" > "$dir/passwd"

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
auth_mechanisms = plain login
default_internal_user = $user
default_internal_group = $group
default_login_user = $login_user
first_valid_uid = 0
first_valid_gid = 0
mail_location = maildir:$dir/mail/%u/Maildir
passdb {
  driver = passwd-file
  args = scheme=PLAIN username_format=%u $dir/passwd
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

"$dovecot_bin" -c "$dir/dovecot.conf"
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
