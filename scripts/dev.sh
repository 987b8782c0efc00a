#!/usr/bin/env bash
# Installs what is missing (Debian packages), configures and builds Corvel,
# then runs the tests or starts the program.
#   scripts/dev.sh test            build and run every test
#   scripts/dev.sh test-asan       the same under AddressSanitizer and
#                                  UndefinedBehaviorSanitizer (build-asan/)
#   scripts/dev.sh test-all        both of the above, as CI runs them
#   scripts/dev.sh run [TEMPLATE]  build and start Corvel
#   scripts/dev.sh build           build only
#   scripts/dev.sh package         build the Debian package in build-package/
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${CORVEL_BUILD_DIR:-$root/build}"
asan_build="${CORVEL_ASAN_BUILD_DIR:-$root/build-asan}"
packages=(cmake g++ make qt6-base-dev qt6-base-dev-tools libgl-dev libsqlite3-dev libxxhash-dev fonts-dejavu-core locales gzip)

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

configure() {
    install_missing "${packages[@]}"
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
}

# Everything, tests and benchmarks included.
build() {
    configure
    cmake --build "$build" -j "$(nproc)"
}

# Only what the program needs: a first start need not wait for the tests.
build_program() {
    configure
    cmake --build "$build" -j "$(nproc)" --target corvel corvel-sync corvel-notify
}

# The association tests validate the desktop entry and the MIME database
# with desktop-file-utils and shared-mime-info when they are there; the
# package test packages the build (dpkg-dev, file) and runs lintian and
# appstreamcli; the schedule's units are verified by systemd-analyze; the
# notification of corvel-sync is tested on a private dbus-daemon; disks
# plugged in and out are tried on loop devices (ext4, and exFAT over FUSE)
# where the machine lets root attach and mount them.
test_tools=(desktop-file-utils shared-mime-info dpkg-dev file lintian appstream systemd dbus-daemon
            e2fsprogs exfatprogs exfat-fuse)

run_tests() {
    install_missing "${test_tools[@]}"
    (cd "$build" && ctest --output-on-failure -j "$(nproc)")
}

# A second build with the sanitizers: any memory error, leak or undefined
# behaviour in a test fails it. -O1 keeps it quick to build and to run.
asan_test() {
    install_missing "${packages[@]}" "${test_tools[@]}"
    local flags="-fsanitize=address,undefined,float-cast-overflow -fno-omit-frame-pointer -fno-sanitize-recover=all"
    cmake -S "$root" -B "$asan_build" -DCMAKE_BUILD_TYPE=Debug \
        -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" \
        -DCMAKE_CXX_FLAGS="$flags" \
        -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
    cmake --build "$asan_build" -j "$(nproc)"
    # Only leaks of the libraries under Qt are suppressed (scripts/lsan.supp),
    # never our own code.
    (cd "$asan_build" && \
        ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1" \
        LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0" \
        UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
        ctest --output-on-failure -j "$(nproc)")
}

case "${1:-}" in
    build)
        build
        ;;
    test)
        build
        run_tests
        ;;
    test-asan)
        asan_test
        ;;
    test-all)
        build
        run_tests
        asan_test
        ;;
    run)
        shift
        build_program
        if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
            echo "No display: run it under xvfb-run (apt-get install xvfb xauth), e.g." >&2
            echo "  xvfb-run -a scripts/dev.sh run $*" >&2
            exit 1
        fi
        exec "$build/src/corvel" "$@"
        ;;
    package)
        # A build of its own: the installed paths are compiled in. The
        # package's checks need lintian and appstreamcli: installed before
        # the long build, not found missing after it.
        install_missing "${packages[@]}" dpkg-dev file lintian appstream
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
        echo "usage: $0 test | test-asan | test-all | run [TEMPLATE] | build | package" >&2
        exit 2
        ;;
esac
