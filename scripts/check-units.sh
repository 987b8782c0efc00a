#!/usr/bin/env bash
# Verifies the systemd user units of corvel-sync with systemd-analyze, for an
# instance whose template path needs escaping, running the corvel-sync of
# a build. Any complaint of systemd-analyze fails the check.
#   scripts/check-units.sh CORVEL_SYNC SERVICE TIMER [WATCH_SERVICE]
set -euo pipefail

command -v systemd-analyze >/dev/null || { echo "systemd-analyze not found (apt-get install systemd)"; exit 1; }
exe="$1" service="$2" timer="$3" watch="${4:-}"
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT

# The installed units run the installed program; these the build's.
sed -E "s|^ExecStart=[^ ]+|ExecStart=$exe|" "$service" > "$dir/corvel-sync@.service"
cp "$timer" "$dir/corvel-sync@.timer"
instance="$(systemd-escape --path "/home/user/Sync templates/backup 1.syn")"
ln -s corvel-sync@.service "$dir/corvel-sync@$instance.service"
ln -s corvel-sync@.timer "$dir/corvel-sync@$instance.timer"
units=("$dir/corvel-sync@$instance.timer" "$dir/corvel-sync@$instance.service")
if [ -n "$watch" ]; then
    sed -E "s|^ExecStart=[^ ]+|ExecStart=$exe|" "$watch" > "$dir/corvel-sync-watch@.service"
    ln -s corvel-sync-watch@.service "$dir/corvel-sync-watch@$instance.service"
    units+=("$dir/corvel-sync-watch@$instance.service")
    # The watch runs until it is stopped, and starts again after a failure.
    grep -q '^ExecStart=.* --watch ' "$watch" || { echo "$watch does not watch"; exit 1; }
    grep -q '^Restart=on-failure$' "$watch" || { echo "$watch does not start again after a failure"; exit 1; }
fi
out="$(systemd-analyze verify --man=no "${units[@]}" 2>&1)" || {
    echo "$out"; exit 1; }
if [ -n "$out" ]; then
    echo "$out"
    exit 1
fi
echo "units verified for instance $instance"
