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
