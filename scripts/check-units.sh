#!/usr/bin/env bash
# Verifies the systemd user units of corvel-sync with systemd-analyze, for an
# instance whose template path needs escaping, running the corvel-sync of
# a build. Any complaint of systemd-analyze fails the check.
#   scripts/check-units.sh CORVEL_SYNC SERVICE TIMER
set -euo pipefail

command -v systemd-analyze >/dev/null || { echo "systemd-analyze not found (apt-get install systemd)"; exit 1; }
exe="$1" service="$2" timer="$3"
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT

# The installed unit runs the installed program; this one the build's.
sed -E "s|^ExecStart=[^ ]+|ExecStart=$exe|" "$service" > "$dir/corvel-sync@.service"
cp "$timer" "$dir/corvel-sync@.timer"
instance="$(systemd-escape --path "/home/user/Sync templates/backup 1.syn")"
ln -s corvel-sync@.service "$dir/corvel-sync@$instance.service"
ln -s corvel-sync@.timer "$dir/corvel-sync@$instance.timer"
out="$(systemd-analyze verify --man=no "$dir/corvel-sync@$instance.timer" "$dir/corvel-sync@$instance.service" 2>&1)" || {
    echo "$out"; exit 1; }
if [ -n "$out" ]; then
    echo "$out"
    exit 1
fi
echo "units verified for instance $instance"
