#!/usr/bin/env bash
# Installs what is missing (Debian packages), configures and builds Corvel,
# then runs the tests or starts the program.
#   scripts/dev.sh test            build and run every test
#   scripts/dev.sh run [TEMPLATE]  build and start Corvel
#   scripts/dev.sh build           build only
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${CORVEL_BUILD_DIR:-$root/build}"
packages=(cmake g++ make qt6-base-dev qt6-base-dev-tools libgl-dev fonts-dejavu-core)

install_missing() {
    local missing=() p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    echo "Installing: ${missing[*]}"
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq "${missing[@]}"
}

build() {
    install_missing "${packages[@]}"
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build "$build" -j "$(nproc)"
}

case "${1:-}" in
    build)
        build
        ;;
    test)
        build
        cd "$build"
        ctest --output-on-failure -j "$(nproc)"
        ;;
    run)
        shift
        build
        if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
            echo "No display: run it under xvfb-run (apt-get install xvfb xauth), e.g." >&2
            echo "  xvfb-run -a scripts/dev.sh run $*" >&2
            exit 1
        fi
        exec "$build/src/corvel" "$@"
        ;;
    *)
        echo "usage: $0 test | run [TEMPLATE] | build" >&2
        exit 2
        ;;
esac
