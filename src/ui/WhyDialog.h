#pragma once

#include <QDialog>

struct PairFactTable;

// Why?: an item's facts side by side (both files now and as recorded at
// the last synchronization), its status, what a run does and why.
class WhyDialog : public QDialog
{
    Q_OBJECT

public:
    WhyDialog(const PairFactTable &facts, QWidget *owner);

    // The cell of `label`'s row in the column of `side` (0 source,
    // 1 target); empty when there is no such row.
    QString cell(const QString &label, int side) const;
    QString decision() const;
    QString sentence() const;
};
