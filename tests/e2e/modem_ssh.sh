#!/usr/bin/env bash
# The built-in modem calls Debian's sshd, started here on a free loopback port with its
# own host keys and a throw-away user (removed at the end): an unknown host key asked on
# the status line and remembered, a login by key from terminal mode, by password from a
# directory entry (password and keyboard-interactive), and a changed host key refused.
# The pty has the rows of the terminal window (24 under the status bar, 25 without it,
# after ALT-R), as telnet's window size has.
set -euo pipefail
source "$(dirname "$0")/tmux_helpers.bash"
sshd=/usr/sbin/sshd
if [ ! -x "$sshd" ] || ! command -v ssh-keygen >/dev/null; then
  echo "sshd missing: install openssh-server" >&2
  exit 1
fi
if [ "$(id -u)" -ne 0 ]; then
  echo "this test makes a throw-away user for sshd and must run as root" >&2
  exit 1
fi

work="$e2e_work/ssh"
mkdir -p "$work/auth" "$work/client/.ssh" "$work/korvelt"
chmod 755 "$e2e_work" "$work"
user="kvssh$$"
password="Pw-$RANDOM-x"
sshd_pid=""
stop_sshd() {
  if [ -n "$sshd_pid" ]; then kill "$sshd_pid" 2>/dev/null || true; wait "$sshd_pid" 2>/dev/null || true; fi
  sshd_pid=""
}
cleanup() {
  stop_sshd
  # A session's own sshd may still be finishing; the user goes once it has.
  for _ in $(seq 30); do userdel "$user" 2>/dev/null && break; sleep 0.1; done
  if getent passwd "$user" >/dev/null; then userdel -f "$user" 2>/dev/null || true; fi
  e2e_cleanup
}
trap cleanup EXIT

# The user's shell shows what the session got and echoes one line back.
cat >"$work/login.sh" <<'LOGIN'
#!/bin/sh
echo "TERM=$TERM SIZE=$(stty size) USER=$(id -un)"
read line
echo "GOT=$line SIZE=$(stty size)"
LOGIN
chmod 755 "$work/login.sh"
useradd -M -d "$work/home" -s "$work/login.sh" "$user"
echo "$user:$password" | chpasswd

ssh-keygen -q -t ed25519 -f "$work/host_key" -N ''
ssh-keygen -q -t ed25519 -f "$work/other_host_key" -N ''
ssh-keygen -q -t ed25519 -f "$work/client/.ssh/id_ed25519" -N ''
cp "$work/client/.ssh/id_ed25519.pub" "$work/auth/$user"
port="$(e2e_free_port)"
mkdir -p /run/sshd

# start_sshd HOST_KEY PASSWORD_AUTH: keyboard-interactive (through PAM) is always on.
start_sshd() {
  stop_sshd
  cat >"$work/sshd_config" <<CONFIG
Port $port
ListenAddress 127.0.0.1
HostKey $1
PidFile $work/sshd.pid
AuthorizedKeysFile $work/auth/%u
StrictModes no
UsePAM yes
PasswordAuthentication $2
KbdInteractiveAuthentication yes
PermitRootLogin no
AllowUsers $user
CONFIG
  "$sshd" -D -e -f "$work/sshd_config" >>"$work/sshd.log" 2>&1 &
  sshd_pid=$!
  for _ in $(seq 50); do grep -q "Server listening" "$work/sshd.log" 2>/dev/null && return 0; sleep 0.1; done
  echo "FAIL: sshd did not start" >&2
  cat "$work/sshd.log" >&2
  exit 1
}

fingerprint() { ssh-keygen -lf "$1.pub" -E sha256 | awk '{print $2}'; }

start_sshd "$work/host_key" yes
echo "555-2222 = ssh://$user@127.0.0.1:$port" >"$work/numbers"

# The program under test sees only the throw-away home, never the real ~/.ssh.
KORVELT_BIN="env -u SSH_AUTH_SOCK HOME='$work/client' KORVELT_NUMBERS='$work/numbers' '$KORVELT_BIN'" \
  e2e_first_start ssh "$work/korvelt"

# 1. Terminal mode, by key: the unknown host key is asked about once, with its fingerprint.
e2e_keys ssh F3
sleep 0.5
e2e_keys ssh -l "ATDT ssh://$user@127.0.0.1:$port"
e2e_keys ssh Enter
e2e_wait_for ssh "NEW HOST KEY $(fingerprint "$work/host_key") TRUST IT (Y/N)?"
e2e_keys ssh y
e2e_wait_for ssh "TERM=ansi SIZE=24 80 USER=$user"
echo "ok: the pty has the 24 rows above the status bar"
e2e_keys ssh M-r
e2e_keys ssh -l "by key"
e2e_keys ssh Enter
e2e_wait_for ssh "GOT=by key SIZE=25 80"
echo "ok: ALT-R tells the server of the 25 rows"
e2e_wait_for ssh "NO CARRIER"
grep -q "publickey for $user" "$work/sshd.log" && echo "ok: logged in by key"
grep -q "\[127.0.0.1\]:$port ssh-ed25519" "$work/client/.ssh/known_hosts" && echo "ok: the key is remembered"

# 2. A directory entry: its password answers the server (no key any more).
mv "$work/client/.ssh/id_ed25519" "$work/id_ed25519.away"
e2e_keys ssh Escape
e2e_wait_for ssh "KORVELT MAIN MENU"
e2e_keys ssh F1
e2e_wait_for ssh "Dialling Directory KORVELT.PHN"
e2e_keys ssh n
e2e_keys ssh e
e2e_wait_for ssh "Enter name :"
e2e_keys ssh -l "Secure Board"
e2e_keys ssh Enter
e2e_wait_for ssh "Enter number :"
e2e_keys ssh -l "555-2222"
e2e_keys ssh Enter
e2e_wait_for ssh "Enter password :"
e2e_keys ssh -l "$password"
e2e_keys ssh Escape
e2e_wait_for ssh "Save this directory entry? (Y/N)"
e2e_keys ssh y
e2e_wait_for ssh "Secure Board"
dial_entry() {
  e2e_keys ssh d
  if [ "$1" = "by password" ]; then
    e2e_wait_for ssh "NEW SYSTEM BEING CONTACTED - TURN CAPTURE FILE ON? (Y/N)" 30
    e2e_keys ssh n
  fi
  e2e_wait_for ssh "TERM=ansi SIZE=24 80 USER=$user" 30
  e2e_keys ssh -l "$1"
  e2e_keys ssh Enter
  e2e_wait_for ssh "GOT=$1 SIZE=24 80"
  e2e_wait_for ssh "Dialling Directory KORVELT.PHN" 20
}
dial_entry "by password"
grep -q "Accepted password for $user" "$work/sshd.log" && echo "ok: logged in by password"

# 3. The same entry when the server takes keyboard-interactive only.
start_sshd "$work/host_key" no
dial_entry "by prompt"
grep -q "Accepted keyboard-interactive/pam for $user" "$work/sshd.log" && echo "ok: logged in by keyboard-interactive"

# 4. A password longer than the entry's field: the entry's is refused, so the program asks
# for it on the status line (hidden) and the login goes on.
long_password="Long-$RANDOM-password-past-the-field"
echo "$user:$long_password" | chpasswd
start_sshd "$work/host_key" yes
e2e_keys ssh d
e2e_wait_for ssh "PASSWORD FOR [127.0.0.1]:$port:" 30
if e2e_screen ssh | grep -qF "$long_password"; then echo "FAIL: the password shows" >&2; exit 1; fi
e2e_keys ssh -l "$long_password"
e2e_keys ssh Enter
if e2e_screen ssh | grep -qF "$long_password"; then echo "FAIL: the password shows" >&2; exit 1; fi
e2e_wait_for ssh "TERM=ansi SIZE=24 80 USER=$user" 30
e2e_keys ssh -l "by long password"
e2e_keys ssh Enter
e2e_wait_for ssh "GOT=by long password"
e2e_wait_for ssh "Dialling Directory KORVELT.PHN" 20
grep -q "Accepted password for $user" "$work/sshd.log" && echo "ok: a password longer than the entry's field is asked for"

# 5. The server's key changes: the call is refused with a box and NO CARRIER.
logged_before="$(wc -l <"$work/sshd.log")"
start_sshd "$work/other_host_key" yes
e2e_keys ssh Escape
e2e_wait_for ssh "KORVELT MAIN MENU"
e2e_keys ssh F3
sleep 0.5
e2e_keys ssh -l "ATDT ssh://$user@127.0.0.1:$port"
e2e_keys ssh Enter
e2e_wait_for ssh "HOST KEY OF [127.0.0.1]:$port HAS CHANGED! CALL REFUSED!"
e2e_wait_for ssh "NO CARRIER"
if tail -n +"$((logged_before + 1))" "$work/sshd.log" | grep -q "Accepted"; then
  echo "FAIL: a login happened with the changed key" >&2
  exit 1
fi
grep -c "ssh-ed25519" "$work/client/.ssh/known_hosts" | grep -qx 1 && echo "ok: known_hosts left as it was"
echo "5 passed, 0 failed"
