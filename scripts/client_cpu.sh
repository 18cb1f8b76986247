#!/usr/bin/env bash
# Measures what one headless client costs: the loopback test peer, and in
# "receive" a teacher (camera and microphone, class begun) and a speaking
# student beside the measured audience member, who then gets one picture and
# two sound streams. Prints the measured client's CPU time (user+system, in
# ms per second and % of a core) and its threads' wake-ups per second over
# SECONDS, REPEAT times. Needs a build (kiravo_client_driver, kiravo_testpeer).
# The peer serves on a random gateway port (KIRAVO_CPU_PORT to choose one).
#   scripts/client_cpu.sh idle|receive [SECONDS (20)] [REPEAT (3)]
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
mode=${1:-idle}
seconds=${2:-20}
repeat=${3:-3}
export QT_QPA_PLATFORM=offscreen KIRAVO_MEDIA=test
data=$(mktemp -d)
pipes=$data/pipes
mkdir -p "$pipes"
room=$((RANDOM % 900 + 100))
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$data"
}
trap cleanup EXIT
# A gateway port of its own: other runs on the machine keep theirs.
port=${KIRAVO_CPU_PORT:-$((RANDOM % 20000 + 30000))}
sed "s/^port=.*/port=$port/" build/bin/KiravoM.ini >"$data/KiravoM.ini"
build/bin/kiravo_testpeer --config "$data/KiravoM.ini" >"$data/peer.txt" 2>&1 &
pids+=($!)
sleep 0.5
declare -A fdin fdout pidof
next_fd=3
start() { # name user-id role-type
  mkfifo "$pipes/$1.in" "$pipes/$1.out"
  KIRAVO_DATA_ROOT=$data/$1 build/bin/kiravo_client_driver --config "$data/KiravoM.ini" \
    " Kiravop://roomid=$room&username=$1&userid=$2&roletype=$3" \
    <"$pipes/$1.in" >"$pipes/$1.out" 2>"$data/$1.err" &
  pids+=($!)
  pidof[$1]=$!
  fdin[$1]=$next_fd
  fdout[$1]=$((next_fd + 1))
  eval "exec $next_fd>\"\$pipes/\$1.in\" $((next_fd + 1))<\"\$pipes/\$1.out\""
  next_fd=$((next_fd + 2))
}
ask() {
  local who=$1 answer
  shift
  echo "$*" >&"${fdin[$who]}"
  IFS= read -r -t 90 answer <&"${fdout[$who]}" || { echo "$who: no answer to $*" >&2; exit 1; }
  [ "${answer%% *}" = ok ] || { echo "$who: $* -> $answer" >&2; exit 1; }
  last=${answer#ok}
}
cputicks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
# Context switches of all the process's threads: its wake-ups, which a busy
# machine does not inflate as it does CPU time.
switches() { cat /proc/"$1"/task/*/status 2>/dev/null | awk '/ctxt_switches/ { s += $2 } END { print s }'; }

if [ "$mode" = receive ]; then
  start teacher 1 1
  ask teacher wait 60000 joined == 1
  ask teacher click ClassBeginBtn
  ask teacher share cam 0
  start speaker 2 4
  ask speaker wait 60000 joined == 1
  ask speaker wait 10000 classstate == 2
  ask speaker click ApplyMicBtn
  ask teacher wait 10000 text MicListBtn == 1
  ask teacher menu 2 InviteSpeak
  ask speaker wait 10000 visible Conversation0/VoiceSpeak == 1
  ask speaker click Conversation0/VoiceSpeak
  ask speaker wait 10000 role == 2
fi
start listener 3 4
ask listener wait 60000 joined == 1
if [ "$mode" = receive ]; then
  ask listener wait 10000 classstate == 2
  ask listener winrect VideoLive
  echo "the picture is drawn into a window of$last (left top right bottom)"
fi
sleep 3
hz=$(getconf CLK_TCK)
pid=${pidof[listener]}
for ((i = 0; i < repeat; i++)); do
  a=$(cputicks "$pid")
  w0=$(switches "$pid")
  t0=$(date +%s.%N)
  sleep "$seconds"
  b=$(cputicks "$pid")
  w1=$(switches "$pid")
  t1=$(date +%s.%N)
  awk -v a="$a" -v b="$b" -v hz="$hz" -v t0="$t0" -v t1="$t1" -v m="$mode" -v w0="$w0" -v w1="$w1" \
    'BEGIN { ms = (b - a) * 1000 / hz / (t1 - t0)
             printf "%s: %.1f ms/s (%.2f %% of a core), %.0f wake-ups/s\n", m, ms, ms / 10, (w1 - w0) / (t1 - t0) }'
done
[ -n "${KIRAVO_CPU_SHOT:-}" ] && ask listener shot "$KIRAVO_CPU_SHOT"
[ -n "${KIRAVO_CPU_HOLD:-}" ] && { echo "listener pid $pid; data $data; holding"; sleep "$KIRAVO_CPU_HOLD"; }
exit 0
