#!/usr/bin/env bash
# Builds the suite and runs a class on this machine: the loopback test peer and
# two clients in room ROOM (default 12), a teacher (user 1) and a student
# (user 2). With a display they are two KiravoM windows; without one the two
# clients run headless through the client driver, play a short class (begin,
# the student applies, is invited and speaks, the turn ends, the teacher
# uploads a document that the peer converts, puts it live and turns a page,
# the class ends) and write screenshots of both main windows to
# build/screenshots/.
# KIRAVO_START=launcher starts the room launcher KRMgr instead, which starts
# the client into the room typed there. Only the programs run here are built.
# Without a camera or a sound device the clients use the test camera and tone
# (KIRAVO_MEDIA=test); set KIRAVO_MEDIA to anything else to keep the devices.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
cd "$KIRAVO_ROOT"
kiravo_install_packages
# shellcheck disable=SC2086 # a list of target names
kiravo_build_targets build $KIRAVO_RUN_TARGETS

export KIRAVO_DATA_ROOT=${KIRAVO_DATA_ROOT:-$KIRAVO_ROOT/build/data}
room=${ROOM:-12}
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT
trap 'exit 130' INT TERM

mkdir -p "$KIRAVO_DATA_ROOT"
peer_log=$KIRAVO_DATA_ROOT/testpeer.txt
peer_ready=0
kiravo_start_peer build "$peer_log" --config build/bin/KiravoM.ini && peer_ready=1
pids+=("$KIRAVO_PEER_PID")
[ "$peer_ready" = 1 ] || exit 1

url() { # user id, nickname, role type (1 the room's host, 4 the audience)
  echo " Kiravop://roomid=$room&username=$2&userid=$1&roletype=$3"
}
has_display() { [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ "${QT_QPA_PLATFORM:-}" != offscreen ]; }
# Windows on a machine without a camera or sound device (a virtual machine, a
# remote desktop) would find nothing to speak with: they get the test sources.
if has_display && [ -z "${KIRAVO_MEDIA+set}" ] && ! kiravo_has_media_devices; then
  echo "No camera or no sound device found: the clients use the test camera and tone (KIRAVO_MEDIA=test)."
  export KIRAVO_MEDIA=test
fi

if [ "${KIRAVO_START:-client}" = launcher ]; then
  if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    echo "KRMgr needs a display to be typed into (an X11 or Wayland session)." >&2
  fi
  echo "Launcher: enter room $room (the test peer serves any number) and a nickname, or apply for a new room."
  build/bin/KRMgr
  # The launcher ends as soon as it has started the client: wait for that client.
  pgid=$(ps -o pgid= $$ | tr -d ' ')
  while pgrep -g "$pgid" -x KiravoM >/dev/null; do sleep 0.5; done
  echo "Log: $KIRAVO_DATA_ROOT/Marlox/Kiravo/Log/log.txt"
  exit 0
fi

# Each client has a data folder of its own: its own store, log and instance lock.
data_root=$KIRAVO_DATA_ROOT
# place PID NICKNAME SIDE: once the client's main window shows (its title ends
# in the nickname), moves it to the left or right half of an X11 screen, so the
# two windows sit side by side; nothing without xdotool or on Wayland.
place() {
  [ -n "${DISPLAY:-}" ] && command -v xdotool >/dev/null || return 0
  local wid width screen_w x
  wid=$(timeout 120 xdotool search --sync --all --onlyvisible --pid "$1" --name " - $2\$" 2>/dev/null | head -1)
  [ -n "$wid" ] || return 0
  screen_w=$(xdotool getdisplaygeometry | cut -d' ' -f1)
  width=$(xdotool getwindowgeometry --shell "$wid" | sed -n 's/^WIDTH=//p')
  x=0
  if [ "$3" = right ]; then
    x=$((screen_w - width))
    [ "$x" -ge $((screen_w / 2)) ] || x=$((screen_w / 2))
  fi
  xdotool windowmove "$wid" "$x" 0
}

if has_display; then
  echo "Room $room: the teacher's window (left) and the student's (right); close both to end."
  KIRAVO_DATA_ROOT=$data_root/teacher build/bin/KiravoM "$(url 1 teacher 1)" &
  teacher=$!
  pids+=($teacher)
  place "$teacher" teacher left &
  sleep 1
  KIRAVO_DATA_ROOT=$data_root/student build/bin/KiravoM "$(url 2 student 4)" &
  student=$!
  pids+=($student)
  place "$student" student right &
  wait "$teacher" "$student" || true
  echo "Logs: $data_root/{teacher,student}/Marlox/Kiravo/Log/log.txt, $peer_log"
  exit 0
fi

# Headless: each client is a driver process that takes commands on a pipe.
export QT_QPA_PLATFORM=offscreen
export KIRAVO_MEDIA=${KIRAVO_MEDIA:-test} # the test tone and camera source instead of devices
pipes=$(mktemp -d)
shots=$KIRAVO_ROOT/build/screenshots
mkdir -p "$shots"
start_driver() { # name, user id, role type, fd for commands, fd for answers
  mkfifo "$pipes/$1.in" "$pipes/$1.out"
  KIRAVO_DATA_ROOT=$data_root/$1 build/bin/kiravo_client_driver "$(url "$2" "$1" "$3")" \
    <"$pipes/$1.in" >"$pipes/$1.out" 2>"$data_root/$1.stderr.txt" &
  pids+=($!)
  eval "exec $4>\"\$pipes/\$1.in\" $5<\"\$pipes/\$1.out\""
}
mkdir -p "$data_root"
start_driver teacher 1 1 3 4
start_driver student 2 4 5 6
rm -rf "$pipes"

# ask CLIENT COMMAND...: one command, its answer on stdout; a failure ends the run.
ask() {
  local who=$1 in out answer
  shift
  if [ "$who" = teacher ]; then in=3 out=4; else in=5 out=6; fi
  echo "$*" >&"$in"
  if ! IFS= read -r -t 90 answer <&"$out"; then
    echo "$who: no answer to: $*" >&2
    exit 1
  fi
  if [ "${answer%% *}" != ok ]; then
    echo "$who: $* -> $answer" >&2
    exit 1
  fi
  echo "${answer#ok}"
}
step() { echo "  $1"; }

echo "Room $room, headless: a teacher (user 1) and a student (user 2)."
step "both join and see each other"
# The controls exist before the join: wait for the join itself.
ask teacher wait 60000 joined == 1 >/dev/null
ask student wait 60000 joined == 1 >/dev/null
ask teacher wait 10000 roster '~' 2:1 >/dev/null
ask student wait 10000 roster '~' 1:128 >/dev/null
step "the teacher begins the class"
ask teacher click ClassBeginBtn >/dev/null
ask student wait 10000 classstate == 2 >/dev/null
step "the student applies for the microphone"
ask student click ApplyMicBtn >/dev/null
ask teacher wait 10000 text MicListBtn == 1 >/dev/null
step "the teacher invites the student, who accepts with voice"
ask teacher menu 2 InviteSpeak >/dev/null
ask student wait 10000 visible Conversation0/VoiceSpeak == 1 >/dev/null
ask student click Conversation0/VoiceSpeak >/dev/null
ask student wait 10000 role == 2 >/dev/null
ask teacher wait 10000 hosted Conversation0 == 1 >/dev/null
step "screenshots in class, the student speaking"
ask teacher shot "$shots/teacher.png" >/dev/null
ask student shot "$shots/student.png" >/dev/null
step "the teacher ends the student's turn"
ask teacher click Conversation0/endbtn >/dev/null
ask student wait 10000 role == 1 >/dev/null
step "the teacher uploads a document; the peer converts it and both download its pages"
doc=$data_root/lesson.pptx
head -c 50000 /dev/urandom >"$doc"
ask teacher upload "$doc" >/dev/null
id=$(ask teacher wait 30000 uploaded != 0)
id=${id# }
ask teacher wait 30000 docpages "$id" '~' '0 5 ' >/dev/null
ask student wait 30000 docpages "$id" '~' '0 5 ' >/dev/null
step "the teacher puts it live and turns to page 2"
ask teacher share doc "$id" >/dev/null
ask student wait 10000 docview '~' "$id 1/5 " >/dev/null
ask teacher click DocLive/NextBtn >/dev/null
ask student wait 10000 docview '~' "$id 2/5 " >/dev/null
sleep 1 # the page's cross-fade
ask teacher shot "$shots/teacher_doc.png" >/dev/null
ask student shot "$shots/student_doc.png" >/dev/null
step "the teacher ends the class"
ask teacher click ClassOverBtn >/dev/null
ask student wait 10000 classstate == 4 >/dev/null
ask student quit >/dev/null
ask teacher quit >/dev/null
exec 3>&- 5>&-
for pid in "${pids[@]:1}"; do wait "$pid" || true; done
echo "Screenshots:"
echo "  $shots/teacher.png"
echo "  $shots/student.png"
echo "  $shots/teacher_doc.png"
echo "  $shots/student_doc.png"
echo "Logs: $data_root/{teacher,student}/Marlox/Kiravo/Log/log.txt, $peer_log"
