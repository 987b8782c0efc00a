#!/usr/bin/env bash
# Checks that a Corvel Debian package holds what an installation needs, that
# lintian finds nothing to complain about and that appstreamcli accepts its
# AppStream metadata.
#   scripts/check-package.sh PACKAGE.deb
#   scripts/check-package.sh --build BUILD_DIR   package that build first
# Exits 77 (skipped) when dpkg-deb is not there (not a Debian system); a
# missing lintian or appstreamcli fails (scripts/dev.sh installs them).
set -euo pipefail

command -v dpkg-deb >/dev/null || { echo "dpkg-deb not found: skipped"; exit 77; }
for tool in lintian appstreamcli; do
    command -v "$tool" >/dev/null || { echo "$tool not found (scripts/dev.sh test installs it)"; exit 1; }
done

out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
lintian_options=()
if [ "${1:-}" = "--build" ]; then
    # A build for /usr/local names /usr/local/bin/corvel in its desktop
    # entry, while its package installs to /usr.
    grep -q '^CMAKE_INSTALL_PREFIX:PATH=/usr$' "$2/CMakeCache.txt" ||
        lintian_options=(--suppress-tags desktop-command-not-in-package)
    (cd "$2" && cpack -G DEB -B "$out" >/dev/null)
    deb="$(ls "$out"/*.deb)"
else
    deb="$1"
fi

list="$(dpkg-deb -c "$deb")"
missing=0
id="$(grep -oE '\./usr/share/metainfo/[^ ]+\.metainfo\.xml' <<<"$list" | head -n 1 || true)"
for f in ./usr/bin/corvel ./usr/bin/corvel-sync ./usr/libexec/corvel/corvel-notify \
         ./usr/share/man/man1/corvel.1.gz ./usr/share/man/man1/corvel-sync.1.gz \
         ./usr/share/man/man5/corvel.syn.5.gz \
         ./usr/share/applications/corvel.desktop \
         ./usr/share/mime/packages/corvel.xml \
         ./usr/share/icons/hicolor/scalable/apps/corvel.svg \
         ./usr/share/doc/corvel/README.md \
         ./usr/share/doc/corvel/copyright ./usr/share/doc/corvel/changelog.gz \
         ./usr/lib/systemd/user/corvel-sync@.service ./usr/lib/systemd/user/corvel-sync@.timer \
         ./usr/lib/systemd/user/corvel-sync-watch@.service; do
    if ! grep -qE "[[:space:]]$f\$" <<<"$list"; then
        echo "missing in $(basename "$deb"): $f"
        missing=1
    fi
done
[ -n "$id" ] || { echo "missing in $(basename "$deb"): AppStream metadata in /usr/share/metainfo"; missing=1; }
depends="$(dpkg-deb -f "$deb" Depends)"
if grep -q -- '-dev' <<<"$depends"; then
    echo "depends on a development package: $depends"
    missing=1
fi

# Debian's own checks. Lintian refuses to run as root without this.
if ! lintian --allow-root --fail-on error,warning --tag-display-limit 0 "${lintian_options[@]}" "$deb"; then
    echo "lintian: errors or warnings in $(basename "$deb")"
    missing=1
fi
if [ -n "$id" ]; then
    dpkg-deb -x "$deb" "$out/root"
    if ! appstreamcli validate --no-net "$out/root/$id"; then
        echo "appstreamcli: $id is not valid"
        missing=1
    fi
fi
[ $missing -eq 0 ] && echo "$(basename "$deb"): complete"
exit $missing
