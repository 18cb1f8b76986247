#!/usr/bin/env bash
# Builds the suite and starts the classroom client against the loopback test
# peer (when it is built), with a launch URL for room 12 as user 7.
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
url=" Kiravop://roomid=${ROOM:-12}&username=${NICK:-guest}&userid=${USERID:-7}&roletype=${ROLETYPE:-4}"
build/bin/KiravoM "$url"
echo "Log: $KIRAVO_DATA_ROOT/Marlox/Kiravo/Log/log.txt"
