#pragma once

#include <QColor>
#include <QString>

#include <optional>

class QWidget;

// What the font picker starts from and gives back.
struct FontChoice
{
    QString Name;
    double Size = 0; // points
    bool Bold = false;
    bool Italic = false;
    bool Underline = false;
    bool Strikeout = false;
    QColor Color{Qt::black};
};

// The colour dialog owned by `owner`, titled `caption` ("Set Color" when
// empty); nothing when cancelled. Custom colours stay for the run.
std::optional<QColor> PickColor(QWidget *owner, const QColor &initial, const QString &caption = {});
// The font dialog with effects and a text colour, titled `caption` ("Font
// Color" when empty); true when confirmed, with `choice` filled in.
bool PickFont(QWidget *owner, FontChoice &choice, const QString &caption = {});
