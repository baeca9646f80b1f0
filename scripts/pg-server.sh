#!/usr/bin/env bash
# A private PostgreSQL server for one run of the tests or benchmarks: a cluster in
# a temporary folder (owned by an unprivileged user when run as root), listening on
# a Unix socket in that folder and on a free loopback port, with two roles that log
# in with passwords. Passwords go only into files the run owns (the client's
# PGPASSFILE, initdb's password file), never onto a command line.
#
#   scripts/pg-server.sh COMMAND [ARGS...]   runs COMMAND with the server up and the
#                                            variables below set, then stops it
#   source scripts/pg-server.sh; mox_pg_start; ...; mox_pg_stop
#
# What the clients are given:
#   MOX_PG_SOCKET   the folder of the server's socket     MOX_PG_PORT   its port
#   MOX_PG_HOST     127.0.0.1 (the same server over TCP)
#   MOX_PG_USER     a role that may create databases      MOX_PG_LIMITED_USER  one that may not
#   PGPASSFILE      the passwords of both roles           MOX_PG_REQUIRED=1
#     (a test that needs the server fails, rather than skips, when it cannot reach it)

mox_pg_bindir() {
  local dir
  if command -v pg_config >/dev/null 2>&1; then
    dir=$(pg_config --bindir 2>/dev/null || true)
    if [ -n "$dir" ] && [ -x "$dir/initdb" ] && [ -x "$dir/pg_ctl" ]; then
      echo "$dir"
      return 0
    fi
  fi
  dir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
  if [ -n "$dir" ] && [ -x "$dir/initdb" ]; then
    echo "$dir"
    return 0
  fi
  echo "pg-server: the PostgreSQL server programs (initdb, pg_ctl) are not installed" >&2
  return 1
}

# Runs a command as the server's owner.
mox_pg_as_owner() {
  if [ -n "${MOX_PG_OWNER:-}" ]; then
    runuser -u "$MOX_PG_OWNER" -- "$@"
  else
    "$@"
  fi
}

mox_pg_password() {
  head -c 24 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' | head -c 24
}

mox_pg_start() {
  local bindir port admin_pw user_pw limited_pw
  bindir=$(mox_pg_bindir) || return 1
  MOX_PG_DIR=$(mktemp -d "${TMPDIR:-/tmp}/mox-pg.XXXXXX") || return 1
  MOX_PG_BINDIR=$bindir
  MOX_PG_OWNER=
  mkdir -p "$MOX_PG_DIR/sock" "$MOX_PG_DIR/client"
  chmod 755 "$MOX_PG_DIR" "$MOX_PG_DIR/sock"
  chmod 700 "$MOX_PG_DIR/client"
  if [ "$(id -u)" = 0 ]; then
    # The server refuses to run as root.
    MOX_PG_OWNER=postgres
    id -u postgres >/dev/null 2>&1 || MOX_PG_OWNER=nobody
    chown "$MOX_PG_OWNER" "$MOX_PG_DIR/sock"
    mkdir -p "$MOX_PG_DIR/server"
    chown "$MOX_PG_OWNER" "$MOX_PG_DIR/server"
  else
    mkdir -p "$MOX_PG_DIR/server"
  fi
  chmod 700 "$MOX_PG_DIR/server"
  admin_pw=$(mox_pg_password)
  user_pw=$(mox_pg_password)
  limited_pw=$(mox_pg_password)
  (umask 077 && printf '%s\n' "$admin_pw" >"$MOX_PG_DIR/server/pwfile")
  [ -z "$MOX_PG_OWNER" ] || chown "$MOX_PG_OWNER" "$MOX_PG_DIR/server/pwfile"
  (umask 077 && printf '*:*:*:mox_admin:%s\n*:*:*:mox_test:%s\n*:*:*:mox_limited:%s\n' \
    "$admin_pw" "$user_pw" "$limited_pw" >"$MOX_PG_DIR/client/pgpass")
  if ! mox_pg_as_owner "$bindir/initdb" -D "$MOX_PG_DIR/server/data" -U mox_admin \
    --pwfile="$MOX_PG_DIR/server/pwfile" --auth=scram-sha-256 -E UTF8 --no-locale -N \
    >"$MOX_PG_DIR/server/initdb.log" 2>&1; then
    echo "pg-server: initdb failed:" >&2
    cat "$MOX_PG_DIR/server/initdb.log" >&2
    mox_pg_stop
    return 1
  fi
  rm -f "$MOX_PG_DIR/server/pwfile"
  port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()')
  # Durability is not what the tests are about: without syncs a run stays fast.
  if ! mox_pg_as_owner "$bindir/pg_ctl" -D "$MOX_PG_DIR/server/data" -l "$MOX_PG_DIR/server/log" \
    -w -t 60 -o "-c listen_addresses=127.0.0.1 -p $port -k $MOX_PG_DIR/sock -c fsync=off \
-c synchronous_commit=off -c full_page_writes=off -c max_connections=300" start >/dev/null; then
    echo "pg-server: the server did not start:" >&2
    mox_pg_as_owner cat "$MOX_PG_DIR/server/log" >&2 || true
    mox_pg_stop
    return 1
  fi
  export PGPASSFILE=$MOX_PG_DIR/client/pgpass
  export MOX_PG_SOCKET=$MOX_PG_DIR/sock MOX_PG_PORT=$port MOX_PG_HOST=127.0.0.1
  export MOX_PG_USER=mox_test MOX_PG_LIMITED_USER=mox_limited MOX_PG_REQUIRED=1
  # The roles' passwords reach the server on standard input, not as arguments.
  if ! "$bindir/psql" -X -q -v ON_ERROR_STOP=1 -h "$MOX_PG_SOCKET" -p "$port" -U mox_admin \
    -d postgres >/dev/null <<EOF; then
CREATE ROLE mox_test LOGIN CREATEDB PASSWORD '$user_pw';
CREATE ROLE mox_limited LOGIN PASSWORD '$limited_pw';
EOF
    echo "pg-server: the test roles could not be made" >&2
    mox_pg_stop
    return 1
  fi
  echo "pg-server: PostgreSQL $("$bindir/postgres" --version | awk '{print $3}') on port $port and $MOX_PG_SOCKET" >&2
}

mox_pg_stop() {
  [ -n "${MOX_PG_DIR:-}" ] || return 0
  if [ -f "$MOX_PG_DIR/server/data/postmaster.pid" ]; then
    mox_pg_as_owner "$MOX_PG_BINDIR/pg_ctl" -D "$MOX_PG_DIR/server/data" -m fast -w stop \
      >/dev/null 2>&1 || true
  fi
  rm -rf "$MOX_PG_DIR"
  MOX_PG_DIR=
  unset PGPASSFILE MOX_PG_SOCKET MOX_PG_PORT MOX_PG_HOST MOX_PG_USER MOX_PG_LIMITED_USER \
    MOX_PG_REQUIRED
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  set -euo pipefail
  if [ $# -eq 0 ]; then
    echo "usage: scripts/pg-server.sh COMMAND [ARGS...]" >&2
    exit 2
  fi
  trap mox_pg_stop EXIT
  trap 'exit 130' INT TERM
  mox_pg_start
  "$@"
fi
