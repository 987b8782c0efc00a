#!/usr/bin/env bash
# Keeps the layers of src/ one way: a file may include headers of its own
# layer and of the layers below it, never of one above. Below ui/, no file
# includes a widget or Qt Gui header, so the core runs without a window and
# corvel-sync loads neither library.
#   check-layers.sh [SRC_DIR] [QT_WIDGETS_INCLUDE_DIR] [QT_GUI_INCLUDE_DIR]
# Within ui/, the window includes its menus, their commands and the view
# settings; they reach it through ListWindow, never through its header.
# Prints each offending file and include; exits 1 when there is one.
set -euo pipefail

src="${1:-$(cd "$(dirname "$0")/../src" && pwd)}"
widgets_dir="${2:-}"
gui_dir="${3:-}"

# Lowest first.
layers=(files record grid settings platform synclist template sync ui app)

declare -A rank=()
for i in "${!layers[@]}"; do
    rank["${layers[$i]}"]=$i
done
ui_rank=${rank[ui]}

# The headers of the window libraries by name (QWidget, qwidget.h, QColor,
# ...), each with the words that name its kind.
declare -A window_headers=()
read_headers() {
    local dir="$1" kind="$2" h
    [ -n "$dir" ] || return 0
    [ -d "$dir" ] || { echo "check-layers: no folder $dir" >&2; exit 2; }
    for h in "$dir"/*; do
        [ -f "$h" ] && window_headers["$(basename "$h")"]="$kind"
    done
}
read_headers "$widgets_dir" "widget header"
read_headers "$gui_dir" "Qt Gui header"

[ -d "$src" ] || { echo "check-layers: no folder $src" >&2; exit 2; }

failures=0
for layer in "${layers[@]}"; do
    [ -d "$src/$layer" ] || continue
    own=${rank[$layer]}
    while IFS= read -r -d '' file; do
        rel="${file#"$src"/}"
        lineno=0
        while IFS= read -r line || [ -n "$line" ]; do
            lineno=$((lineno + 1))
            if [[ "$line" =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([^\"/]+)/([^\"]*)\" ]]; then
                folder="${BASH_REMATCH[1]}"
                if [ "${rank[$folder]:--1}" -gt "$own" ]; then
                    echo "$rel:$lineno: includes \"$folder/${BASH_REMATCH[2]}\", of layer $folder above $layer"
                    failures=$((failures + 1))
                fi
            elif [ "$own" -lt "$ui_rank" ] &&
                 [[ "$line" =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\<([^\>]*)\> ]]; then
                header="${BASH_REMATCH[1]}"
                kind="${window_headers[$header]:-}"
                case "$header" in
                    QtWidgets | QtWidgets/*) kind="widget header" ;;
                    QtGui | QtGui/*) kind="Qt Gui header" ;;
                esac
                if [ -n "$kind" ]; then
                    echo "$rel:$lineno: includes $kind <$header> below ui"
                    failures=$((failures + 1))
                fi
            fi
        done < "$file"
    done < <(find "$src/$layer" -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.in' \) -print0 | sort -z)
done

while IFS= read -r -d '' file; do
    while IFS=: read -r lineno _; do
        echo "${file#"$src"/}:$lineno: includes \"MainWindow.h\", the window that includes it"
        failures=$((failures + 1))
    done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"(ui/)?MainWindow\.h"' "$file" || true)
done < <(find "$src/ui" -maxdepth 1 -type f \( -name 'MainMenus.*' -o -name 'MenuCommands.*' -o -name 'ViewSettings.*' \) -print0 2>/dev/null | sort -z)

if [ "$failures" -gt 0 ]; then
    echo "check-layers: $failures include(s) against the order ${layers[*]} (lowest first)" >&2
    exit 1
fi
