#!/usr/bin/env bash
# Checks the libraries a program asks the loader for (its NEEDED entries):
# of Qt, only Qt Core. corvel-sync starts like a small tool, without Qt Gui,
# widgets or D-Bus and all that they load in turn.
#   check-needed-libraries.sh PROGRAM
# Prints each library it should not need; exits 1 when there is one.
set -euo pipefail

program="$1"
command -v readelf >/dev/null || { echo "readelf not found (binutils)"; exit 2; }
[ -f "$program" ] || { echo "no program $program"; exit 2; }

needed="$(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p')"
grep -q '^libQt6Core\.so' <<<"$needed" || { echo "$program: no Qt Core among its libraries: $needed"; exit 2; }
extra="$(grep '^libQt6' <<<"$needed" | grep -v '^libQt6Core\.so' || true)"
if [ -n "$extra" ]; then
    while IFS= read -r lib; do
        echo "$(basename "$program") needs $lib"
    done <<<"$extra"
    exit 1
fi
echo "$(basename "$program"): Qt Core alone"
