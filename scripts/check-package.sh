#!/usr/bin/env bash
# Checks that a Corvel Debian package holds what an installation needs.
#   scripts/check-package.sh PACKAGE.deb
#   scripts/check-package.sh --build BUILD_DIR   package that build first (a quick
#                                                 package without dependency scan)
# Exits 77 (skipped) when dpkg-deb is not there.
set -euo pipefail

command -v dpkg-deb >/dev/null || { echo "dpkg-deb not found: skipped"; exit 77; }

if [ "${1:-}" = "--build" ]; then
    out="$(mktemp -d)"
    trap 'rm -rf "$out"' EXIT
    (cd "$2" && cpack -G DEB -B "$out" -D CPACK_DEBIAN_PACKAGE_SHLIBDEPS=OFF >/dev/null)
    deb="$(ls "$out"/*.deb)"
else
    deb="$1"
fi

list="$(dpkg-deb -c "$deb")"
missing=0
for f in ./usr/bin/corvel ./usr/bin/corvel-sync \
         ./usr/share/man/man1/corvel.1 ./usr/share/man/man1/corvel-sync.1 \
         ./usr/share/applications/corvel.desktop \
         ./usr/share/mime/packages/corvel.xml \
         ./usr/share/icons/hicolor/scalable/apps/corvel.svg \
         ./usr/share/doc/corvel/README.md; do
    if ! grep -qE "[[:space:]]$f\$" <<<"$list"; then
        echo "missing in $(basename "$deb"): $f"
        missing=1
    fi
done
depends="$(dpkg-deb -f "$deb" Depends)"
if grep -q -- '-dev' <<<"$depends"; then
    echo "depends on a development package: $depends"
    missing=1
fi
[ $missing -eq 0 ] && echo "$(basename "$deb"): complete"
exit $missing
