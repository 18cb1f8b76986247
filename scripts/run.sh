#!/usr/bin/env bash
# Builds the suite and starts the classroom client against the loopback test
# peer (when it is built), with a launch URL for room 12 as user 7; with
# KIRAVO_START=launcher it starts the room launcher KRMgr instead, which starts
# the client into the room typed there.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
cd "$KIRAVO_ROOT"
kiravo_install_packages
kiravo_build build

export KIRAVO_DATA_ROOT=${KIRAVO_DATA_ROOT:-$KIRAVO_ROOT/build/data}
peer_pid=""
if [ -x build/bin/kiravo_testpeer ]; then
  build/bin/kiravo_testpeer --config build/bin/KiravoM.ini &
  peer_pid=$!
  trap '[ -n "$peer_pid" ] && kill "$peer_pid" 2>/dev/null' EXIT
  sleep 0.5
fi
if [ "${KIRAVO_START:-client}" = launcher ]; then
  if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    echo "KRMgr needs a display to be typed into (an X11 or Wayland session)." >&2
  fi
  echo "Launcher: enter room ${ROOM:-12} (the test peer serves any number) and a nickname, or apply for a new room."
  build/bin/KRMgr
  # The launcher ends as soon as it has started the client: wait for that client.
  pgid=$(ps -o pgid= $$ | tr -d ' ')
  while pgrep -g "$pgid" -x KiravoM >/dev/null; do sleep 0.5; done
else
  url=" Kiravop://roomid=${ROOM:-12}&username=${NICK:-guest}&userid=${USERID:-7}&roletype=${ROLETYPE:-4}"
  build/bin/KiravoM "$url"
fi
echo "Log: $KIRAVO_DATA_ROOT/Marlox/Kiravo/Log/log.txt"
