#!/usr/bin/env bash
# The manual pages format without a warning of man or groff (an unknown
# macro, a bad font or escape, a line that cannot be set).
#   check-manuals.sh PAGE...
set -euo pipefail
command -v man >/dev/null || { echo "man not found: skipped"; exit 77; }
status=0
for page in "$@"; do
    # Warnings go to standard error; the page itself is not looked at.
    warnings="$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)" || {
        echo "$page: man failed"
        status=1
    }
    if [ -n "$warnings" ]; then
        echo "$page:"
        echo "$warnings"
        status=1
    fi
done
exit $status
