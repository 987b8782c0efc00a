#!/usr/bin/env bash
# Takes the README's screenshots of the main window, the newer-target prompt,
# the report and Why? on the conflict again, on a private X server with a window manager, from a
# demo template with every kind of item (conflict included).
#   scripts/screenshots.sh [BUILD_DIR]   (needs Xvfb, openbox, xdotool, imagemagick)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
corvel="$build/src/corvel"; sync="$build/src/corvel-sync"
work=$(mktemp -d); trap 'kill "${pid:-}" "${wm:-}" "${xvfb:-}" 2>/dev/null || true; rm -rf "$work"' EXIT
export HOME=$work/home XDG_CONFIG_HOME=$work/home/config XDG_STATE_HOME=$work/home/state \
       XDG_DATA_HOME=$work/home/data XDG_CACHE_HOME=$work/home/cache XDG_RUNTIME_DIR=$work/home/run \
       CORVEL_INSTANCE_DIR=$work/home/run LC_ALL=C.UTF-8
mkdir -p "$XDG_RUNTIME_DIR"; chmod 700 "$XDG_RUNTIME_DIR"
d=$work/Documents; b=$work/Backup
mkdir -p "$d/letters" "$b/letters"
at() { touch -d "$1" "$2"; }
put() { printf '%s\n' "$2" > "$1"; }
# In step, source newer, target newer, target missing, other size, source missing.
put "$d/report.txt" "quarterly report";        cp -p "$d/report.txt" "$b/report.txt"
put "$d/notes.txt" "notes, edited";            put "$b/notes.txt" "notes";        at "2026-12-10 09:00" "$b/notes.txt"; at "2026-12-12 17:30" "$d/notes.txt"
put "$d/budget.csv" "budget";                  put "$b/budget.csv" "budget, v2";  at "2026-12-09 11:00" "$d/budget.csv"; at "2026-12-13 08:15" "$b/budget.csv"
put "$d/letters/bank.txt" "dear bank"
put "$d/letters/school.txt" "dear school";     put "$b/letters/school.txt" "dear school, longer"; at "2026-12-11 10:00" "$d/letters/school.txt"; touch -r "$d/letters/school.txt" "$b/letters/school.txt"
put "$b/letters/old.txt" "an old letter";      at "2026-12-01 12:00" "$b/letters/old.txt"
# A conflict: in step once, then edited on both sides.
put "$d/plan.md" "plan";                       cp -p "$d/plan.md" "$b/plan.md"
printf '[Files]\r\n1>%s=%s\r\n' "$d/plan.md" "$b/plan.md" > "$work/plan.syn"
"$sync" -q "$work/plan.syn"
put "$d/plan.md" "plan, my edit";              put "$b/plan.md" "plan, their edit, longer"
at "2026-12-13 20:00" "$d/plan.md";            at "2026-12-13 21:00" "$b/plan.md"
{
  printf '[Files]\r\n'
  for f in report.txt notes.txt budget.csv plan.md letters/bank.txt letters/school.txt letters/old.txt; do
    printf '1>%s=%s\r\n' "$d/$f" "$b/$f"
  done
} > "$work/Documents.syn"

display=:$((150 + RANDOM % 50))
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 & xvfb=$!
export DISPLAY=$display
for _ in $(seq 50); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done
openbox >/dev/null 2>&1 & wm=$!; sleep 0.5
"$corvel" "$work/Documents.syn" >/dev/null 2>&1 & pid=$!
win=$(xdotool search --sync --onlyvisible --pid "$pid" | head -n 1)
xdotool windowsize "$win" 1100 420 windowmove "$win" 40 40 windowactivate --sync "$win"; sleep 1.5
shot() { import -window root -crop 1180x520+30+20 +repage "$root/docs/$1"; echo "docs/$1"; }
shot main-window.png
xdotool key F5; sleep 1.5; shot sync-prompt.png
# Yes to every question, then the report.
for _ in 1 2 3 4; do
  name=$(xdotool getactivewindow getwindowname 2>/dev/null || true)
  [ "$name" = "Synchronize" ] && break
  xdotool key Return; sleep 1
done
shot sync-report.png
# Why? on the conflict the run left alone (plan.md, the fourth row).
xdotool key Return; sleep 1
xdotool mousemove 850 165 click 1; sleep 0.5
xdotool click 3; sleep 0.8; xdotool key w; sleep 1.2; shot why.png
xdotool key Escape
