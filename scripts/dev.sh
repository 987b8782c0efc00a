#!/usr/bin/env bash
# Installs what is missing (Debian packages), configures and builds Corvel,
# then runs the tests or starts the program.
#   scripts/dev.sh test            build and run every test
#   scripts/dev.sh run [TEMPLATE]  build and start Corvel
#   scripts/dev.sh build           build only
#   scripts/dev.sh package         build the Debian package in build-package/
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
        # The association tests validate the desktop entry and the MIME
        # database with these when they are there.
        install_missing desktop-file-utils shared-mime-info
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
    package)
        # A build of its own: the installed paths are compiled in.
        install_missing "${packages[@]}" dpkg-dev file
        pkg="${CORVEL_PACKAGE_DIR:-$root/build-package}"
        cmake -S "$root" -B "$pkg" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
              -DCORVEL_BUILD_TESTS=OFF >/dev/null
        cmake --build "$pkg" -j "$(nproc)"
        (cd "$pkg" && cpack -G DEB >/dev/null)
        deb="$(ls -t "$pkg"/corvel_*.deb | head -n 1)"
        "$root/scripts/check-package.sh" "$deb"
        echo "Install it with: apt-get install $deb"
        ;;
    *)
        echo "usage: $0 test | run [TEMPLATE] | build | package" >&2
        exit 2
        ;;
esac
