#pragma once

#include "grid/Rgb.h"

#include <QColor>
#include <QDialog>

class QGroupBox;
class QLabel;
class SettingsStore;
struct StatusColors;

// The legend: the four status colours with their names. A click on a
// colour box picks a new colour; the OK picture saves them; closing with
// changes asks whether to save.
class LegendDialog : public QDialog
{
    Q_OBJECT

public:
    // Missing, Older, Newer, Different Size, Conflict.
    static constexpr int Roles = 5;

    LegendDialog(StatusColors &colors, SettingsStore &store, QWidget *owner);

    bool changed() const { return m_changed; }
    // Working back colour of role 0..4 (Missing, Older, Newer, Different Size,
    // Conflict).
    QColor workingBack(int role) const;
    // Writes the working colours and makes them the program's.
    void Save();

public slots:
    // ESC, ENTER and the close box: asks first when colours changed.
    void reject() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void pickRole(int role);
    void paintBox(int role);

    StatusColors &m_colors;
    SettingsStore &m_store;
    Rgb m_back[Roles];
    Rgb m_fore[Roles];
    bool m_changed = false;
    QGroupBox *m_frame = nullptr;
    QLabel *imgColor[Roles] = {};
    QLabel *picInfo = nullptr;
};
