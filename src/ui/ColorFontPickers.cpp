/*
 * Shows Qt's colour dialog, and a font dialog of its own that pairs Qt's font chooser with a
 * text-colour button. PickColor runs a modal QColorDialog and returns an opaque colour, or
 * nothing. PickFont builds a QFont from the FontChoice and embeds a QFontDialog that has no
 * buttons of its own. Its colour button calls PickColor. Every field of the choice is written back
 * only when the outer dialog is accepted.
 */
#include "ColorFontPickers.h"

#include <QColorDialog>
#include <QDialogButtonBox>
#include <QFontDialog>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

std::optional<QColor> PickColor(QWidget *owner, const QColor &initial, const QString &caption)
{
    // A colour that cannot be shown starts the dialog from white.
    QColorDialog dialog(initial.isValid() ? initial.toRgb() : QColor(Qt::white), owner);
    dialog.setObjectName(QStringLiteral("PickColor"));
    dialog.setWindowTitle(caption.isEmpty() ? QStringLiteral("Set Color") : caption);
    if (dialog.exec() != QDialog::Accepted || !dialog.selectedColor().isValid())
        return std::nullopt;
    const QColor c = dialog.selectedColor();
    // Rebuilt from red, green and blue only, so any alpha the dialog carried is dropped and the
    // colour comes back fully opaque.
    return QColor(c.red(), c.green(), c.blue());
}

namespace {

QIcon swatch(const QColor &color)
{
    QPixmap pm(16, 16);
    pm.fill(color);
    // On a 16-pixel pixmap, a rectangle of width 15 puts its right and bottom edges on pixel 15,
    // outlining the outermost pixels. The temporary painter ends at the semicolon, so painting is
    // finished before the icon is made.
    QPainter(&pm).drawRect(0, 0, 15, 15);
    return QIcon(pm);
}

} // namespace

bool PickFont(QWidget *owner, FontChoice &choice, const QString &caption)
{
    QFont initial(choice.Name.isEmpty() ? QStringLiteral("MS Sans Serif") : choice.Name);
    // A size of 0 or less, as a default-built FontChoice has, opens the dialog at 8 points.
    initial.setPointSizeF(choice.Size > 0 ? choice.Size : 8);
    initial.setBold(choice.Bold);
    initial.setItalic(choice.Italic);
    initial.setUnderline(choice.Underline);
    initial.setStrikeOut(choice.Strikeout);

    // Qt's font dialog has no text colour: it sits in a dialog of ours
    // beside a colour button.
    QDialog dialog(owner);
    dialog.setObjectName(QStringLiteral("PickFont"));
    dialog.setWindowTitle(caption.isEmpty() ? QStringLiteral("Font Color") : caption);
    auto *fonts = new QFontDialog(initial, &dialog);
    fonts->setObjectName(QStringLiteral("fonts"));
    // As a plain widget, the font dialog is laid out inside ours instead of opening a window of
    // its own; the show() below makes it visible there.
    fonts->setWindowFlags(Qt::Widget);
    fonts->setOptions(QFontDialog::NoButtons | QFontDialog::DontUseNativeDialog | QFontDialog::ScalableFonts
                      | QFontDialog::NonScalableFonts | QFontDialog::MonospacedFonts
                      | QFontDialog::ProportionalFonts);
    QColor color = choice.Color.isValid() ? choice.Color : QColor(Qt::black);
    auto *colorButton = new QPushButton(swatch(color), QStringLiteral("&Color..."), &dialog);
    colorButton->setObjectName(QStringLiteral("color"));
    // The lambda captures color and colorButton by reference; it can only fire while exec() below
    // runs, so both are still alive.
    QObject::connect(colorButton, &QPushButton::clicked, &dialog, [&] {
        if (const auto c = PickColor(&dialog, color)) {
            color = *c;
            colorButton->setIcon(swatch(color));
        }
    });
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    auto *row = new QHBoxLayout;
    row->addWidget(colorButton);
    row->addStretch();
    row->addWidget(buttons);
    auto *layout = new QVBoxLayout(&dialog);
    layout->addWidget(fonts);
    layout->addLayout(row);
    fonts->show();

    if (dialog.exec() != QDialog::Accepted)
        return false;
    const QFont f = fonts->currentFont();
    choice.Name = f.family();
    // Rounded to one decimal: 10.46 points gives round(104.6) / 10 = 10.5. A font sized in pixels,
    // whose pointSizeF is -1, keeps the old size.
    choice.Size = f.pointSizeF() > 0 ? std::round(f.pointSizeF() * 10) / 10 : choice.Size;
    // Any weight above Normal counts as bold, so a Medium font already sets Bold.
    choice.Bold = f.weight() > QFont::Normal;
    choice.Italic = f.italic();
    choice.Underline = f.underline();
    choice.Strikeout = f.strikeOut();
    choice.Color = color;
    return true;
}
