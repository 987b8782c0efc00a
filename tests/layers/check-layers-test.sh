#!/usr/bin/env bash
# The layer check itself: it names an upward include, a widget or Qt Gui
# header below ui/ and the window's header in its menus or view settings,
# and passes a tree that keeps the order.
#   check-layers-test.sh CHECK_LAYERS_SH
set -uo pipefail

check="$1"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

mkdir -p "$tmp/widgets" "$tmp/gui" "$tmp/src/platform" "$tmp/src/synclist" "$tmp/src/template" "$tmp/src/sync" "$tmp/src/ui"
touch "$tmp/widgets/QWidget" "$tmp/widgets/qwidget.h" "$tmp/gui/QColor" "$tmp/gui/qimage.h"
printf '#include "Own.h"\n#include "platform/Low.h"\n#include <QString>\n' > "$tmp/src/synclist/Good.cpp"
printf '#include "synclist/Good.h"\n#include <QWidget>\n#include <QColor>\n#include <QtGui/QImage>\n' > "$tmp/src/ui/View.cpp"
printf '#include "template/TemplateFormat.h"\n' > "$tmp/src/sync/Run.cpp"
printf '#include "MainMenus.h"\n#include "ViewSettings.h"\n' > "$tmp/src/ui/MainWindow.cpp"
printf '#include "ListWindow.h"\n' > "$tmp/src/ui/MenuCommands.cpp"

out="$("$check" "$tmp/src" "$tmp/widgets" "$tmp/gui" 2>&1)" || fail "a tree in order was refused: $out"

printf '#include "sync/ListCommands.h"\n' > "$tmp/src/synclist/Up.cpp"
printf '#include <QtCore>\n  #  include <QWidget>\n' > "$tmp/src/template/Shown.h"
printf '#include <QtWidgets/QDialog>\n' > "$tmp/src/platform/Box.cpp"
printf '#include "Rgb.h"\n#include <QColor>\n' > "$tmp/src/platform/Colour.h"
printf '#include <qimage.h>\n#include <QtGui/QPainter>\n' > "$tmp/src/sync/Paint.cpp"
printf '#include "ListWindow.h"\n#include "MainWindow.h"\n' > "$tmp/src/ui/ViewSettings.cpp"
printf '#include "ui/MainWindow.h"\n' > "$tmp/src/ui/MainMenus.h"
out="$("$check" "$tmp/src" "$tmp/widgets" "$tmp/gui" 2>&1)"
rc=$?
[ "$rc" -eq 1 ] || fail "exit code $rc for a tree out of order: $out"
grep -qF 'synclist/Up.cpp:1: includes "sync/ListCommands.h"' <<<"$out" || fail "upward include not named: $out"
grep -qF 'template/Shown.h:2: includes widget header <QWidget>' <<<"$out" || fail "widget header not named: $out"
grep -qF 'platform/Box.cpp:1: includes widget header <QtWidgets/QDialog>' <<<"$out" || fail "QtWidgets/ header not named: $out"
grep -qF 'platform/Colour.h:2: includes Qt Gui header <QColor>' <<<"$out" || fail "Qt Gui header not named: $out"
grep -qF 'sync/Paint.cpp:1: includes Qt Gui header <qimage.h>' <<<"$out" || fail "Qt Gui header by file name not named: $out"
grep -qF 'sync/Paint.cpp:2: includes Qt Gui header <QtGui/QPainter>' <<<"$out" || fail "QtGui/ header not named: $out"
grep -qF 'ui/ViewSettings.cpp:2: includes "MainWindow.h"' <<<"$out" || fail "the window's header in the view settings not named: $out"
grep -qF 'ui/MainMenus.h:1: includes "MainWindow.h"' <<<"$out" || fail "the window's header by its folder not named: $out"
grep -q 'Good.cpp\|View.cpp\|Run.cpp\|MainWindow.cpp\|MenuCommands.cpp' <<<"$out" && fail "an include in order was named: $out"
echo "ok"
