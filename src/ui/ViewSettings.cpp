/*
 * Keeps the main window's view state in the settings store between runs, working on a ListWindow
 * and its Session. LoadViewSettings reads the state colours, placement, panel colours and font,
 * the column shares and the hidden flags into the session and the widgets. SaveSettingsAtExit
 * writes the same values back and flushes the store. SaveColumnPercents and ToggleHideColumn store
 * the shares as they change. Sizes and positions are kept in twips and converted with the window's
 * twipsPerPixel. SourceList and TargetList index two-row arrays here, so they must be 0 and 1.
 */
#include "ViewSettings.h"

#include "ListWindow.h"
#include "MainMenus.h"
#include "PathPanel.h"
#include "QtColors.h"
#include "settings/ProgramSettings.h"
#include "settings/SettingsStore.h"
#include "settings/TextValues.h"
#include "synclist/Session.h"

#include <QMainWindow>
#include <QScreen>

#include <optional>

namespace Keys = SettingsKeys;

namespace {

// Any list other than SourceList maps to the target section.
const QString &sectionOf(int list)
{
    return list == ListWindow::SourceList ? Keys::SourceList : Keys::TargetList;
}

// Only the three shares go under the list's own section; the hidden flags live in the Settings
// section.
void writePercents(SettingsStore &store, int list, const ListColumns &cols)
{
    const QString &section = sectionOf(list);
    store.write(section, Keys::PathWidePerc, NumberToText(cols.path));
    store.write(section, Keys::FileWidePerc, NumberToText(cols.file));
    store.write(section, Keys::DateWidePerc, NumberToText(cols.date));
}

// The stored colours of the item states.
struct StateColour
{
    // A reference to the key, not a copy; colour is a member pointer that picks the StatusColors
    // field the key fills.
    const QString &key;
    Rgb StatusColors::*colour;
};
// Ten entries, back and fore for five states. LoadViewSettings and SaveSettingsAtExit both walk
// this table, so an entry added here is both loaded and saved.
const StateColour StateColours[] = {
    {Keys::MissingBackColor, &StatusColors::MissingBackColor},   {Keys::MissingForeColor, &StatusColors::MissingForeColor},
    {Keys::OlderBackColor, &StatusColors::OlderBackColor},       {Keys::OlderForeColor, &StatusColors::OlderForeColor},
    {Keys::NewerBackColor, &StatusColors::NewerBackColor},       {Keys::NewerForeColor, &StatusColors::NewerForeColor},
    {Keys::DiffSizeBackColor, &StatusColors::DiffSizeBackColor}, {Keys::DiffSizeForeColor, &StatusColors::DiffSizeForeColor},
    {Keys::ConflictBackColor, &StatusColors::ConflictBackColor}, {Keys::ConflictForeColor, &StatusColors::ConflictForeColor},
};

} // namespace

void LoadViewSettings(ListWindow &window)
{
    Session &s = window.session();
    SettingsStore &store = s.store;
    const int tpp = window.twipsPerPixel();
    QMainWindow &w = window.widget();
    StatusColors &c = s.colors;
    // A colour of the settings store; none stored keeps the present one.
    auto stored = [&](const QString &key) -> std::optional<Rgb> {
        // Nothing stored gives nullopt, which the colour lambda turns into keeping the present
        // value.
        const QString text = store.read(Keys::Settings, key);
        if (text.isEmpty())
            return std::nullopt;
        return RgbFromValue(ColorFromText(text, 0));
    };
    // value_or(target) assigns the present colour back to itself when nothing is stored, so
    // defaults set before loading survive.
    auto colour = [&](const QString &key, Rgb &target) { target = stored(key).value_or(target); };
    for (const StateColour &state : StateColours)
        colour(state.key, c.*state.colour);

    // Raised while the window is moved, resized and maximised, and lowered after the panel top is
    // set, so handlers that test the flag skip the events this causes.
    s.events.SuppressGridEvents = true;
    // Empty text gives the fallback; anything else goes through TextToNumber and then NumberToInt.
    auto number = [&](const QString &section, const QString &key, int fallback) {
        const QString text = store.read(section, key);
        return text.isEmpty() ? fallback : NumberToInt(TextToNumber(text));
    };
    const QString &placement = Keys::MainWindowSection;
    const int left = number(placement, Keys::Left, 100), top = number(placement, Keys::Top, 100);
    // The size falls back to the window's present size in twips, e.g. 600 px at 15 twips per pixel
    // gives 9000.
    const int height = number(placement, Keys::Height, w.height() * tpp);
    const int width = number(placement, Keys::Width, w.width() * tpp);
    // Stored twips become pixels: 1500 at 15 twips per pixel gives 100 px.
    w.move(left / tpp, top / tpp);
    // A stored zero or negative size skips the resize and keeps the size as built.
    if (width > 0 && height > 0) {
        // A stored size larger than the desktop (and than the window as
        // built) would ask for a window buffer no memory can hold.
        const QSize desktop = (w.screen() ? w.screen()->availableVirtualSize() : QSize()).expandedTo(w.size());
        // Each side is clamped separately: a stored width of 30000 twips at 15 is 2000 px, cut to
        // 1920 on a 1920 px desktop. With no screen the bound is the present size.
        w.resize(std::min(width / tpp, desktop.width()), std::min(height / tpp, desktop.height()));
    }
    // Only 2 maximises, matching what SaveSettingsAtExit writes for a maximised window; any other
    // value leaves the state as it is.
    if (number(placement, Keys::WindowState, 0) == 2)
        w.setWindowState(w.windowState() | Qt::WindowMaximized);
    // The panel's top in twips; 0 when nothing is stored.
    window.setPanelTop(number(Keys::PanelWindow, Keys::Top, 0));
    s.events.SuppressGridEvents = false;

    // Indexed by list, then 0 for back and 1 for fore.
    const QString colourKeys[2][2] = {{Keys::NormalBackColorSource, Keys::NormalForeColorSource},
                                      {Keys::NormalBackColorTarget, Keys::NormalForeColorTarget}};
    for (int list : {ListWindow::SourceList, ListWindow::TargetList}) {
        colour(colourKeys[list][0], c.NormalBackColor[list]);
        colour(colourKeys[list][1], c.NormalForeColor[list]);
        // The grids take the colour after the lookup, so they show the stored colour or keep the
        // present one.
        window.grid(list).SetBackColor(c.NormalBackColor[list]);
        window.grid(list).SetForeColor(c.NormalForeColor[list]);
    }

    // The path panel's colours and font.
    PathPanel &panel = *window.pathPanel();
    // Each panel colour changes only when a colour is stored for it.
    if (const auto back = stored(Keys::PanelBackground))
        panel.PanelBC = ToQColor(*back);
    if (const auto fore = stored(Keys::PanelForecolor))
        panel.PanelFC = ToQColor(*fore);
    if (const QString name = store.read(Keys::Settings, Keys::PanelFontName); !name.isEmpty())
        panel.PanelFont.setFamily(name);
    QString size = store.read(Keys::Settings, Keys::PanelFontSize);
    // Only the first comma becomes a point, so "8,25" reads as 8.25.
    if (const qsizetype comma = size.indexOf(u','); comma >= 0)
        size[comma] = u'.';
    // Empty, unreadable, zero or negative sizes leave the font size as it is.
    if (const double points = TextToNumber(size); points > 0)
        panel.PanelFont.setPointSizeF(points);
    // Bold and italic change only when a value is stored; otherwise the font keeps its own.
    if (const QString bold = store.read(Keys::Settings, Keys::PanelFontBold); !bold.isEmpty())
        panel.PanelFont.setBold(TextToBoolean(bold));
    if (const QString italic = store.read(Keys::Settings, Keys::PanelFontItalic); !italic.isEmpty())
        panel.PanelFont.setItalic(TextToBoolean(italic));

    const QString hideKeys[2][2] = {{Keys::HideSourceFileCol, Keys::HideSourceDateCol},
                                    {Keys::HideTargetFileCol, Keys::HideTargetDateCol}};
    for (int list : {ListWindow::SourceList, ListWindow::TargetList}) {
        const QString &section = sectionOf(list);
        ListColumns &cols = window.columns(list);
        // Reset first, so fields not read below start from ListColumns' defaults rather than from
        // an earlier layout.
        cols = ListColumns();
        // With nothing stored the shares are 62, 20 and 18, which sum to 100.
        cols.path = NumberToFloat(TextToNumber(store.read(section, Keys::PathWidePerc, QStringLiteral("62"))));
        cols.file = NumberToFloat(TextToNumber(store.read(section, Keys::FileWidePerc, QStringLiteral("20"))));
        cols.date = NumberToFloat(TextToNumber(store.read(section, Keys::DateWidePerc, QStringLiteral("18"))));
        ApplyHideFlagsAtLoad(cols, TextToBoolean(store.read(Keys::Settings, hideKeys[list][0])),
                             TextToBoolean(store.read(Keys::Settings, hideKeys[list][1])));
        // The menu checks follow the flags as ApplyHideFlagsAtLoad left them in cols, not the raw
        // stored text.
        window.menus().setHideChecks(list, HideColumn::File, cols.fileHidden);
        window.menus().setHideChecks(list, HideColumn::Date, cols.dateHidden);
    }
    s.options.AutoScrollLoading = TextToBoolean(store.read(Keys::Settings, Keys::AutoScrollLoading));
}

void SaveSettingsAtExit(ListWindow &window)
{
    Session &s = window.session();
    SettingsStore &store = s.store;
    const ProgramOptions &o = s.options;
    const int tpp = window.twipsPerPixel();
    const QMainWindow &w = window.widget();
    const QString &placement = Keys::MainWindowSection;
    // The panel's colours and font are kept whether it shows or not: they
    // may have been set before it was hidden.
    {
        // The panel's top is written only while it shows and the window is not minimised; colours
        // and font are written in every case.
        const PathPanel &panel = *window.pathPanel();
        if (o.ViewPanelPath && !w.isMinimized())
            store.write(Keys::PanelWindow, Keys::Top, NumberToText(panel.y() * tpp));
        store.write(Keys::Settings, Keys::PanelBackground, ColorToText(ColorFromRgb(ToRgb(panel.PanelBC))));
        store.write(Keys::Settings, Keys::PanelForecolor, ColorToText(ColorFromRgb(ToRgb(panel.PanelFC))));
        store.write(Keys::Settings, Keys::PanelFontName, panel.PanelFont.family());
        store.write(Keys::Settings, Keys::PanelFontSize, NumberToText(panel.PanelFont.pointSizeF()));
        store.write(Keys::Settings, Keys::PanelFontBold, BooleanToText(panel.PanelFont.bold()));
        store.write(Keys::Settings, Keys::PanelFontItalic, BooleanToText(panel.PanelFont.italic()));
    }
    // A minimised window writes no placement, so the values of the previous save remain.
    if (!w.isMinimized()) {
        // A maximised window stores only its state, keeping the earlier stored position and size
        // for the normal window.
        if (w.isMaximized()) {
            store.write(placement, Keys::WindowState, QStringLiteral("2"));
        } else {
            // Pixels become twips: x = 20 px at 15 twips per pixel is stored as 300.
            store.write(placement, Keys::Left, NumberToText(w.x() * tpp));
            store.write(placement, Keys::Top, NumberToText(w.y() * tpp));
            store.write(placement, Keys::Height, NumberToText(w.height() * tpp));
            store.write(placement, Keys::Width, NumberToText(w.width() * tpp));
            store.write(placement, Keys::WindowState, QStringLiteral("0"));
        }
    }
    // The option flags were stored as the user changed them: those in force
    // now may be an open template's own.
    store.write(Keys::Settings, Keys::ViewPanelPath, BooleanToText(o.ViewPanelPath));
    // While a list is loading, the shares are not read or stored.
    if (!s.run.ListLoading)
        SaveColumnPercents(window);
    for (const StateColour &state : StateColours)
        store.write(Keys::Settings, state.key, ColorToText(ColorFromRgb(s.colors.*state.colour)));
    // Every write above goes to the store first; sync flushes them together at the end.
    store.sync();
}

void SaveColumnPercents(ListWindow &window)
{
    for (int list : {ListWindow::SourceList, ListWindow::TargetList}) {
        // ReadColumnPercents must refresh the list's columns from the present widths before
        // writePercents stores them.
        window.ReadColumnPercents(list);
        writePercents(window.session().store, list, window.columns(list));
    }
}

void ToggleHideColumn(ListWindow &window, int list, HideColumn column)
{
    SettingsStore &store = window.session().store;
    ListColumns &cols = window.columns(list);
    // The new state is the opposite of the flag now in cols, and it is written to the store at
    // once.
    const bool nowHidden = !(column == HideColumn::File ? cols.fileHidden : cols.dateHidden);
    // setHideChecks keeps the View menu entry and the header popup entry of this column checked
    // alike.
    window.menus().setHideChecks(list, column, nowHidden);
    const QString flagKey = list == ListWindow::SourceList
        ? (column == HideColumn::File ? Keys::HideSourceFileCol : Keys::HideSourceDateCol)
        : (column == HideColumn::File ? Keys::HideTargetFileCol : Keys::HideTargetDateCol);
    store.write(Keys::Settings, flagKey, BooleanToText(nowHidden));

    const QString &section = sectionOf(list);
    // Toggling File reads the stored Date share and toggling Date reads the File share: the column
    // beside the path that stays as it is.
    const QString &otherKey = column == HideColumn::File ? Keys::DateWidePerc : Keys::FileWidePerc;
    // Fallbacks of 40 and 30 are used when nothing is stored; ToggleHidePercents then rewrites
    // cols from these and the new state.
    const float storedPath = NumberToFloat(TextToNumber(store.read(section, Keys::PathWidePerc, QStringLiteral("40"))));
    const float storedOther = NumberToFloat(TextToNumber(store.read(section, otherKey, QStringLiteral("30"))));
    ToggleHidePercents(cols, column, nowHidden, storedPath, storedOther);

    // The widths are applied first, then the shares that ToggleHidePercents left in cols are
    // stored.
    window.ApplyColumnWidths(list);
    writePercents(store, list, cols);
}
