#!/usr/bin/env bash
# kiravo_start_peer as run.sh and the screenshot script use it: with the
# gateway's UDP port or the file server's TCP port held by another program it
# reports the peer's own reason and returns 1 at once, so no client joins
# whatever listens there; with both free it returns once the peer serves.
#   start_peer_test.sh SOURCE_DIR BUILD_DIR
set -u
source "$1/scripts/common.sh"
build=$2
work=$(mktemp -d)
holder=""
trap 'kill $holder $KIRAVO_PEER_PID 2>/dev/null; rm -rf "$work"' EXIT
failures=0

# hold KIND PORT: a program that keeps the port (udp bound, tcp listening).
hold() {
  python3 -c 'import socket,sys,time
kind, port = sys.argv[1], int(sys.argv[2])
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM if kind == "udp" else socket.SOCK_STREAM)
s.bind(("127.0.0.1", port))
if kind == "tcp": s.listen(1)
print("held", flush=True)
time.sleep(120)' "$1" "$2" >"$work/held" &
  holder=$!
  for ((i = 0; i < 100; ++i)); do grep -qs held "$work/held" && return 0; sleep 0.05; done
  echo "could not hold $1 port $2" >&2
  exit 1
}

# free_pair: an even port whose UDP port and the next TCP port are free now,
# so another program's port never passes for the one the case holds.
free_pair() {
  python3 -c 'import random,socket
for _ in range(200):
    p = 21000 + random.randrange(15000) * 2
    try:
        u = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); u.bind(("127.0.0.1", p))
        t = socket.socket(socket.AF_INET, socket.SOCK_STREAM); t.bind(("127.0.0.1", p + 1))
    except OSError:
        continue
    u.close(); t.close(); print(p); break'
}

# case: what is held (none, udp gateway, tcp file), expected return.
for held in none udp tcp; do
  port=$(free_pair)
  case $held in
    udp) hold udp "$port"; want=1 ;;
    tcp) hold tcp "$((port + 1))"; want=1 ;;
    none) want=0 ;;
  esac
  start=$(date +%s)
  kiravo_start_peer "$build" "$work/peer.txt" --gateway-port "$port" 2>"$work/said"
  got=$?
  took=$(($(date +%s) - start))
  if [ "$got" != "$want" ]; then
    echo "FAIL ($held held): returned $got, wanted $want; said: $(cat "$work/said")"
    failures=$((failures + 1))
  elif [ "$want" = 1 ]; then
    if ! grep -q "could not start" "$work/said" || ! grep -q "cannot serve on 127.0.0.1:$port" "$work/said"; then
      echo "FAIL ($held held): no clear message: $(cat "$work/said")"
      failures=$((failures + 1))
    elif [ "$took" -gt 5 ]; then
      echo "FAIL ($held held): took $took s to give up"
      failures=$((failures + 1))
    elif kill -0 "$KIRAVO_PEER_PID" 2>/dev/null; then
      echo "FAIL ($held held): the peer still runs"
      failures=$((failures + 1))
    fi
  elif ! python3 -c 'import socket,sys; socket.create_connection(("127.0.0.1", int(sys.argv[1])), 2)' "$((port + 1))"; then
    echo "FAIL: the peer reported ready but its file port $((port + 1)) takes no connection"
    failures=$((failures + 1))
  fi
  kill $holder "$KIRAVO_PEER_PID" 2>/dev/null
  wait $holder "$KIRAVO_PEER_PID" 2>/dev/null
  holder=""
done
[ "$failures" = 0 ] && echo "kiravo_start_peer: all cases pass"
exit "$failures"
