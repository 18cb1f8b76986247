#!/usr/bin/env bash
# Screenshots of every window a user meets, under a real X server with a
# window manager: for each language a teacher and a student join a class of
# the loopback test peer, each client on a desktop of its own (Xvfb and
# openbox), and xdotool clicks through the class with the real mouse. The
# pictures go to BUILD/screenshots/<language>/; chosen pixels are checked on
# the way (dark caption, the control panel above the main window after a
# click in it, the teacher's own camera and a thumbnail's page through their
# covers).
# Ends with 1 at the first check that fails.
#   scripts/screenshots.sh            builds what it runs into build/ first
#   scripts/screenshots.sh BUILD      uses the programs already built in BUILD
# KIRAVO_SHOT_LANGUAGES picks the languages (default "English SimpleChinese").
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

if [ $# -ge 1 ]; then
  build=$(cd "$1" && pwd)
else
  cd "$KIRAVO_ROOT"
  kiravo_install_packages
  # shellcheck disable=SC2086 # a list of target names
  kiravo_build_targets build $KIRAVO_RUN_TARGETS update
  build=$KIRAVO_ROOT/build
fi
for tool in Xvfb openbox xdotool xprop import convert; do
  command -v "$tool" >/dev/null || { echo "screenshots: $tool is not installed (scripts/packages.txt)" >&2; exit 1; }
done

work=$(mktemp -d)
pids=()
# Ends what this shell started, the newest first.
stop_started() {
  local pid i
  exec 3>&- 5>&- 2>/dev/null || true
  for ((i = ${#pids[@]} - 1; i >= 0; --i)); do kill "${pids[$i]}" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done 2>/dev/null
}
cleanup() {
  stop_started
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

fail() { echo "screenshots: $*" >&2; exit 1; }

# A desktop: Xvfb on a display number it picks itself, openbox on it.
start_desktop() { # variable to hold the display, folder for its files
  local fifo=$2/displayfd.$1 number i
  mkfifo "$fifo"
  Xvfb -displayfd 7 -screen 0 1600x900x24 -nolisten tcp 7>"$fifo" 2>"$2/xvfb.$1.txt" &
  pids+=($!)
  read -r -t 20 number <"$fifo" || fail "Xvfb did not start"
  DISPLAY=:$number openbox >"$2/openbox.$1.txt" 2>&1 &
  pids+=($!)
  for ((i = 0; i < 200; ++i)); do
    DISPLAY=:$number xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.05
  done
  printf -v "$1" ':%s' "$number"
}

# ask CLIENT COMMAND...: one driver command, its answer (without "ok") on stdout.
ask() {
  local who=$1 in out answer
  shift
  if [ "$who" = teacher ]; then in=3 out=4; else in=5 out=6; fi
  echo "$*" >&"$in"
  IFS= read -r -t 60 answer <&"$out" || fail "$who: no answer to: $*"
  [ "${answer%% *}" = ok ] || fail "$who: $* -> $answer"
  answer=${answer#ok}
  echo "${answer# }"
}
display_of() { if [ "$1" = teacher ]; then echo "$teacher_display"; else echo "$student_display"; fi; }
# The centre of what "screen PATH" names, in screen pixels.
centre_of() {
  local l t r b
  read -r l t r b < <(ask "$1" screen "$2")
  echo $(((l + r) / 2)) $(((t + b) / 2))
}
# click CLIENT PATH: the real mouse moves onto the control and clicks it.
click() {
  local x y
  read -r x y < <(centre_of "$1" "$2")
  DISPLAY=$(display_of "$1") xdotool mousemove "$x" "$y" sleep 0.15 click 1
}
hover() {
  local x y
  read -r x y < <(centre_of "$1" "$2")
  DISPLAY=$(display_of "$1") xdotool mousemove "$x" "$y"
}
key() { DISPLAY=$(display_of "$1") xdotool key "$2"; }
# shot CLIENT NAME [TARGET]: the desktop as it shows (the window manager's
# stacking included), cut to TARGET ("main", "@Class" or a control's PATH);
# the whole desktop without TARGET.
shot() {
  local file=$out/$2.png l t r b
  if [ $# -ge 3 ]; then
    read -r l t r b < <(ask "$1" screen "$3")
    DISPLAY=$(display_of "$1") import -window root -crop "$((r - l))x$((b - t))+$l+$t" +repage "$file"
  else
    DISPLAY=$(display_of "$1") import -window root "$file"
  fi
  shots+=("$file")
}
# pixel FILE X Y: "RRGGBB" of one pixel.
pixel() { convert "$1" -format '%[hex:u.p{'"$2,$3"'}]' info: | cut -c1-6; }
# near A B: two colours within 6 in every channel.
near() {
  local i d
  for i in 0 2 4; do
    d=$((16#${1:$i:2} - 16#${2:$i:2}))
    [ "${d#-}" -le 6 ] || return 1
  done
}
step() { printf '  %3ss %s\n' "$SECONDS" "$1"; }
check() { # what, got, wanted
  near "$2" "$3" || fail "$language: $1: #$2 where #$3 belongs"
  step "  checked: $1 (#$2)"
}
# on_top CLIENT CLASS NAME: the desktop shows the window's own picture at
# three points across its middle, so nothing covers it; the desktop is shot
# as NAME, again while it does not match yet (a window still painting).
on_top() {
  local l t r b x y try got want ok
  read -r l t r b < <(ask "$1" screen "@$2")
  y=$(((b - t) / 2))
  for ((try = 0; try < 20; ++try)); do
    shot "$1" "$3"
    ask "$1" shot "$data/self.png" "@$2" >/dev/null
    ok=1
    for x in $(((r - l) / 4)) $(((r - l) / 2)) $(((r - l) * 3 / 4)); do
      near "$(pixel "$out/$3.png" $((l + x)) $((t + y)))" "$(pixel "$data/self.png" "$x" "$y")" || ok=0
    done
    [ "$ok" = 1 ] && break
    sleep 0.25
  done
  for x in $(((r - l) / 4)) $(((r - l) / 2)) $(((r - l) * 3 / 4)); do
    got=$(pixel "$out/$3.png" $((l + x)) $((t + y)))
    want=$(pixel "$data/self.png" "$x" "$y")
    check "$2 on top at its point ($x,$y)" "$got" "$want"
  done
}
# caption CLIENT NAME: the main window shot as NAME shows the caption colour
# in the middle of its caption bar (shot again while it is still painting).
caption() {
  local l t r b try
  read -r l t r b < <(ask "$1" screen main)
  for ((try = 0; try < 20; ++try)); do
    shot "$1" "$2" main
    near "$(pixel "$out/$2.png" $(((r - l) / 2)) 4)" 1F2937 && break
    sleep 0.25
  done
  check "the $1's caption" "$(pixel "$out/$2.png" $(((r - l) / 2)) 4)" 1F2937
}
# camera_bars CLIENT: the vice screen shows the test camera's bars, yellow and
# blue (the second and last of seven), a quarter down; shot again while it
# is still black (a camera starting).
camera_bars() {
  local l t r b try y yellow blue
  read -r l t r b < <(ask "$1" screen ViceScreenCtner)
  y=$(((b - t) / 4))
  yellow=$(((r - l) * 3 / 14))
  blue=$(((r - l) * 13 / 14))
  for ((try = 0; try < 20; ++try)); do
    shot "$1" "$1-vice-screen" ViceScreenCtner
    near "$(pixel "$out/$1-vice-screen.png" "$yellow" "$y")" FEFE00 && break
    sleep 0.25
  done
  check "the $1's own camera: yellow bar" "$(pixel "$out/$1-vice-screen.png" "$yellow" "$y")" FEFE00
  check "the $1's own camera: blue bar" "$(pixel "$out/$1-vice-screen.png" "$blue" "$y")" 0000FE
}
# thumbnail_page CLIENT: through its cover the panel's thumbnail shows the
# converted page's white a quarter across, halfway down; shot again while the
# upload and the conversion go on.
thumbnail_page() {
  local l t r b try x y
  read -r l t r b < <(ask "$1" screen @__KiravoPreviewCoverWnd__)
  x=$(((r - l) / 4))
  y=$(((b - t) / 2))
  for ((try = 0; try < 20; ++try)); do
    shot "$1" "$1-thumbnail" @__KiravoPreviewCoverWnd__
    near "$(pixel "$out/$1-thumbnail.png" "$x" "$y")" FFFFFF && break
    sleep 0.25
  done
  check "the $1's thumbnail shows its page" "$(pixel "$out/$1-thumbnail.png" "$x" "$y")" FFFFFF
}
wait_window() { ask "$1" wait 10000 window "$2" == 1 >/dev/null; }
wait_gone() { ask "$1" wait 10000 window "$2" == 0 >/dev/null; }

run_language() { # language, its [language] type
  language=$1
  out=$build/screenshots/$language
  rm -rf "$out"
  mkdir -p "$out"
  local data=$work/$language config=$work/$language/KiravoM.ini port ready=0 i
  mkdir -p "$data"
  teacher_display="" student_display=""
  start_desktop teacher_display "$data"
  start_desktop student_display "$data"
  # A peer on ports of its own, so a class started by run.sh or a test is not joined.
  for ((i = 0; i < 5 && ready == 0; ++i)); do
    port=$((20000 + RANDOM % 20000 * 2))
    sed -e "s/^port=.*/port=$port/" -e "s/^type=.*/type=$2/" "$build/bin/KiravoM.ini" >"$config"
    if kiravo_start_peer "$build" "$data/peer.txt" --config "$config" 2>/dev/null; then ready=1; fi
    pids+=("$KIRAVO_PEER_PID")
  done
  [ "$ready" = 1 ] || fail "no free ports for the test peer"
  start_client() { # name, user id, role type, command fd, answer fd
    mkfifo "$data/$1.in" "$data/$1.out"
    DISPLAY=$(display_of "$1") QT_QPA_PLATFORM=xcb KIRAVO_MEDIA=test KIRAVO_DATA_ROOT=$data/$1 \
      "$build/bin/kiravo_client_driver" --config "$config" " Kiravop://roomid=21&username=$1&userid=$2&roletype=$3" \
      <"$data/$1.in" >"$data/$1.out" 2>"$data/$1.stderr.txt" &
    pids+=($!)
    eval "exec $4>\"\$data/\$1.in\" $5<\"\$data/\$1.out\""
  }
  start_client teacher 1 1 3 4
  start_client student 2 4 5 6
  shots=()

  echo "$language:"
  ask teacher wait 60000 joined == 1 >/dev/null
  ask student wait 60000 joined == 1 >/dev/null
  ask teacher wait 10000 roster '~' 2:1 >/dev/null
  ask student wait 10000 roster '~' 1:128 >/dev/null
  caption teacher teacher-main
  caption student student-main

  step "the teacher begins the class and meets the control panel"
  click teacher ClassBeginBtn
  ask student wait 10000 classstate == 2 >/dev/null
  wait_window teacher __KiravoControlPanelWnd__
  wait_window teacher __KiravoCpBtnWnd__
  sleep 0.5
  # A click on the stage of the main window: the panel must stay above it.
  click teacher LiveArea
  sleep 0.5
  on_top teacher __KiravoControlPanelWnd__ teacher-desktop
  on_top teacher __KiravoCpBtnWnd__ teacher-desktop
  shot teacher control-panel @__KiravoControlPanelWnd__
  shot teacher control-panel-tab @__KiravoCpBtnWnd__

  step "the student applies; the teacher opens the queue"
  click student ApplyMicBtn
  ask teacher wait 10000 text MicListBtn == 1 >/dev/null
  sleep 0.3
  shot teacher teacher-application main
  click teacher MicListBtn
  wait_window teacher __KiravoMicSeqWnd__
  sleep 0.3
  on_top teacher __KiravoMicSeqWnd__ teacher-queue-desktop
  shot teacher queue-window @__KiravoMicSeqWnd__

  step "the teacher invites the student"
  ask teacher menu 2 InviteSpeak >/dev/null
  ask student wait 10000 visible Conversation0/VoiceSpeak == 1 >/dev/null
  sleep 0.3
  shot student speak-invitation Conversation0
  shot student student-invited main
  click student Conversation0/VoiceSpeak
  ask student wait 10000 role == 2 >/dev/null
  ask teacher wait 10000 hosted Conversation0 == 1 >/dev/null
  sleep 1
  shot student student-speaking main
  shot teacher teacher-speaking main

  step "chat, then the option menu and its windows"
  ask teacher type InputEdit "Good morning 早上好" >/dev/null
  click teacher SendTextBtn
  ask student wait 10000 text OutputEdit '~' "Good morning" >/dev/null || true
  sleep 0.3
  shot student student-chat main
  click teacher OptionBtn
  wait_window teacher __KROptionMenu__
  sleep 0.3
  on_top teacher __KROptionMenu__ option-menu-desktop
  shot teacher option-menu @__KROptionMenu__
  click teacher @__KROptionMenu__/SettingBtn
  wait_window teacher __KRSettingWnd__
  sleep 0.5
  shot teacher settings @__KRSettingWnd__
  click teacher @__KRSettingWnd__/closebtn
  wait_gone teacher __KRSettingWnd__
  click teacher OptionBtn
  wait_window teacher __KROptionMenu__
  click teacher @__KROptionMenu__/AboutBtn
  wait_window teacher __KRAboutWnd__
  sleep 0.3
  shot teacher about @__KRAboutWnd__
  click teacher @__KRAboutWnd__/closebtn
  wait_gone teacher __KRAboutWnd__
  click teacher OptionBtn
  wait_window teacher __KROptionMenu__
  click teacher @__KROptionMenu__/ChatRecordBtn
  wait_window teacher __KRChatRecordWnd__
  sleep 0.5
  shot teacher chat-history @__KRChatRecordWnd__
  click teacher @__KRChatRecordWnd__/closebtn
  wait_gone teacher __KRChatRecordWnd__

  step "the teacher ends the student's turn, closes applications and invites again: a message box"
  click teacher Conversation0/endbtn
  ask student wait 10000 role == 1 >/dev/null
  click teacher ModelChoose # its list opens
  sleep 0.5
  shot teacher applications-list
  key teacher Escape
  ask teacher select ModelChoose 1 >/dev/null
  sleep 0.3
  ask teacher menu 2 InviteSpeak >/dev/null
  wait_window teacher __KRMessageBox__
  sleep 0.3
  on_top teacher __KRMessageBox__ message-box-desktop
  shot teacher message-box @__KRMessageBox__
  key teacher Return
  wait_gone teacher __KRMessageBox__

  step "the whiteboard goes live: the pen tool and its lists"
  click teacher @__KiravoControlPanelWnd__/WhiteBoardCheck
  ask teacher wait 10000 live '~' 'main 3' >/dev/null
  sleep 0.5
  shot teacher teacher-whiteboard main
  shot student student-whiteboard main
  shot teacher pen-tool-desktop
  ask teacher wait 10000 visible PenTool/ColorCombo == 1 >/dev/null
  click teacher PenTool/ColorCombo
  sleep 0.5
  shot teacher pen-colour-list
  key teacher Escape
  sleep 0.3
  click teacher PenTool/PenSizeCombo
  sleep 0.5
  shot teacher pen-width-list
  key teacher Escape

  step "a document opened from the panel: the open-file dialog, its thumbnail and cover"
  head -c 30000 /dev/urandom >"$data/lesson.pptx"
  click teacher @__KiravoControlPanelWnd__/OpenFileBtn
  # The dialog takes the keyboard once it shows: a window narrower than the main one.
  local dialog="" X Y WIDTH HEIGHT SCREEN WINDOW
  for ((i = 0; i < 50; ++i)); do
    sleep 0.1
    dialog=$(DISPLAY=$teacher_display xdotool getactivewindow 2>/dev/null) || continue
    eval "$(DISPLAY=$teacher_display xdotool getwindowgeometry --shell "$dialog")"
    [ "$WIDTH" -lt 1000 ] && break
  done
  sleep 0.5
  shot teacher open-file-dialog
  DISPLAY=$teacher_display xdotool type --delay 2 "$data/lesson.pptx"
  key teacher Return
  # The upload, the peer's conversion and the first page's download.
  sleep 4
  thumbnail_page teacher
  hover teacher @__KiravoControlPanelWnd__/OpenFileBtn
  shot teacher control-panel-document @__KiravoControlPanelWnd__

  click teacher @__KiravoControlPanelWnd__/AddCameraBtn
  camera_bars teacher
  hover teacher ViceScreenArea
  sleep 0.5
  shot teacher covers-desktop

  step "the updater's window"
  python3 -c 'import socket,sys,time
s=socket.socket(); s.bind(("127.0.0.1",0)); s.listen(1); print(s.getsockname()[1], flush=True); time.sleep(60)' \
    >"$work/silent.$language.txt" &
  pids+=($!)
  for ((i = 0; i < 50; ++i)); do [ -s "$work/silent.$language.txt" ] && break; sleep 0.1; done
  # The updater reads the language setting beside the client it is to start:
  # this language's settings and the shipped language files.
  ln -sfn "$build/bin/Language" "$work/$language/Language"
  DISPLAY=$teacher_display QT_QPA_PLATFORM=xcb "$build/bin/update" \
    " http://127.0.0.1:$(cat "$work/silent.$language.txt")/KiravoSetup.exe;$work/$language/KiravoM;x" \
    >"$work/update.$language.txt" 2>&1 &
  pids+=($!)
  local wid="" title
  title=$(sed -n 's/^164=//p' "$build/bin/Language/$language")
  for ((i = 0; i < 100; ++i)); do
    wid=$(DISPLAY=$teacher_display xdotool search --onlyvisible --name "^$title\$" 2>/dev/null | head -1) || true
    [ -z "$wid" ] || break
    sleep 0.1
  done
  [ -n "$wid" ] || fail "the updater showed no window"
  # shellcheck disable=SC2034 # all that getwindowgeometry sets, kept local
  local X Y WIDTH HEIGHT SCREEN WINDOW
  # Until it has painted: more than a few colours (not the empty screen, not a bare background).
  for ((i = 0; i < 50; ++i)); do
    sleep 0.1
    eval "$(DISPLAY=$teacher_display xdotool getwindowgeometry --shell "$wid")"
    DISPLAY=$teacher_display import -window root -crop "${WIDTH}x$HEIGHT+$X+$Y" +repage "$out/updater.png"
    [ "$(convert "$out/updater.png" -format %k info:)" -le 4 ] || break
  done
  shots+=("$out/updater.png")
  kill "${pids[-1]}" "${pids[-2]}" 2>/dev/null || true

  step "the teacher ends the class"
  click teacher ClassOverBtn
  ask student wait 10000 classstate == 4 >/dev/null
  sleep 0.3
  shot student student-after-class main
  shot teacher teacher-after-class main
  ask student quit >/dev/null
  ask teacher quit >/dev/null
  exec 3>&- 4<&- 5>&- 6<&-
  printf '    %s\n' "${shots[@]}" | awk '!seen[$0]++'
}

# The languages side by side, each on desktops of its own; their reports in order.
languages=${KIRAVO_SHOT_LANGUAGES:-English SimpleChinese}
runs=()
for language in $languages; do
  case $language in
    English) type=1 ;;
    SimpleChinese) type=0 ;;
    Japanese) type=2 ;;
    Korean) type=3 ;;
    German) type=4 ;;
    French) type=5 ;;
    *) fail "unknown language $language" ;;
  esac
  (
    pids=()
    trap stop_started EXIT
    trap 'exit 130' INT TERM
    run_language "$language" "$type"
  ) >"$work/report.$language" 2>&1 &
  runs+=($!)
  pids+=($!)
done
failed=0
i=0
for language in $languages; do
  wait "${runs[$i]}" || failed=1
  cat "$work/report.$language"
  i=$((i + 1))
done
[ "$failed" = 0 ] || exit 1
echo "Screenshots in $build/screenshots/"
