#!/usr/bin/env bash
# How soon the main window shows after `corvel TEMPLATE` starts, on a private
# X server: milliseconds from the launch to the first visible Corvel window,
# median of RUNS. Needs Xvfb and xdotool.
# usage: bench/window-start.sh CORVEL TEMPLATE [RUNS=5]
set -euo pipefail
corvel=$(readlink -f "$1"); template=$(readlink -f "$2"); runs=${3:-5}
home=$(mktemp -d); trap 'kill "$xvfb" 2>/dev/null || true; rm -rf "$home"' EXIT
display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 & xvfb=$!
export DISPLAY=$display HOME=$home XDG_CONFIG_HOME=$home/config XDG_STATE_HOME=$home/state \
       XDG_CACHE_HOME=$home/cache XDG_DATA_HOME=$home/data XDG_RUNTIME_DIR=$home/run \
       CORVEL_INSTANCE_DIR=$home/run
mkdir -p "$XDG_RUNTIME_DIR"; chmod 700 "$XDG_RUNTIME_DIR"
for _ in $(seq 50); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done
times=()
for run in $(seq "$runs"); do
  start=$(date +%s%N)
  "$corvel" "$template" >/dev/null 2>&1 & pid=$!
  until xdotool search --onlyvisible --pid "$pid" >/dev/null 2>&1; do
    kill -0 "$pid" 2>/dev/null || { echo "corvel ended before it showed a window" >&2; exit 1; }
    sleep 0.005
  done
  shown=$(( ($(date +%s%N) - start) / 1000000 ))
  times+=("$shown")
  echo "run $run: window shown after $shown ms"
  kill "$pid"; wait "$pid" 2>/dev/null || true
done
median=$(printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
echo "window shown after $median ms (median of $runs; goal <= 300 ms: $([ "$median" -le 300 ] && echo met || echo MISSED))"
