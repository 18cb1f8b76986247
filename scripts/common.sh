# Shared by the README commands: package installation and the configured build.
# Sourced, not run.

KIRAVO_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
KIRAVO_JOBS=${KIRAVO_JOBS:-$(nproc 2>/dev/null || echo 2)}

# Installs what scripts/packages.txt lists and the machine lacks; quiet when nothing is missing.
kiravo_install_packages() {
  local missing=() pkg
  while read -r pkg; do
    pkg=${pkg%%#*}; pkg=${pkg// /}
    [ -n "$pkg" ] || continue
    if [ "$(dpkg-query -W -f='${db:Status-Status}' "$pkg" 2>/dev/null)" != "installed" ]; then
      missing+=("$pkg")
    fi
  done < "$KIRAVO_ROOT/scripts/packages.txt"
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq >/dev/null
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# kiravo_build DIR [cmake options...]: configures (once) and builds DIR.
kiravo_build() {
  local dir=$1; shift
  cmake -S "$KIRAVO_ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dir" -j "$KIRAVO_JOBS"
}

# The programs a class on this machine runs, with the libraries they load
# beside them: the client, its driver, the launcher, the test peer.
KIRAVO_RUN_TARGETS="KiravoM kiravo_client_driver KRMgr kiravo_testpeer Sonvia Lensio Tunvex"

# kiravo_build_targets DIR TARGET...: configures DIR like kiravo_build and
# builds only those targets (and what they need), not every test and benchmark.
kiravo_build_targets() {
  local dir=$1; shift
  cmake -S "$KIRAVO_ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$dir" -j "$KIRAVO_JOBS" --target "$@"
}

# kiravo_start_peer BUILD LOG ARGS...: starts BUILD/bin/kiravo_testpeer with
# ARGS, its output to LOG, and waits until it serves (its first line). Sets
# KIRAVO_PEER_PID. When it cannot take its ports it ends at once: then this
# says so and returns 1, so no client joins whatever else listens there.
kiravo_start_peer() {
  local dir=$1 log=$2 i
  shift 2
  # Emptied here, not by the peer's redirection: that happens in the child,
  # and an earlier run's "gateway" line could pass for this peer's.
  : >"$log"
  "$dir/bin/kiravo_testpeer" "$@" >>"$log" 2>&1 &
  KIRAVO_PEER_PID=$!
  for ((i = 0; i < 200; ++i)); do
    grep -q '^kiravo_testpeer: gateway' "$log" && return 0
    if ! kill -0 "$KIRAVO_PEER_PID" 2>/dev/null; then
      wait "$KIRAVO_PEER_PID" 2>/dev/null || true
      echo "The test peer could not start:" >&2
      sed 's/^/  /' "$log" >&2
      echo "Another program (an earlier scripts/run.sh?) holds its ports; end it, or give the" >&2
      echo "test peer other ports: [gateway] port in $dir/bin/KiravoM.ini (the file port is the next one)." >&2
      return 1
    fi
    sleep 0.1
  done
  echo "The test peer did not report ready within 20 s; its output:" >&2
  sed 's/^/  /' "$log" >&2
  return 1
}

# True when this machine has a camera and a sound device for GStreamer to find.
kiravo_has_media_devices() {
  compgen -G '/dev/video*' >/dev/null || return 1
  grep -qs '^ *[0-9]' /proc/asound/cards && return 0
  command -v pactl >/dev/null && pactl info >/dev/null 2>&1
}
