/*
 * Lays out a dialog from a PairFactTable: a Source/Target heading, one row per fact with a bold
 * label and two selectable cells, a rule, a Status and Decision grid, the wrapped sentence and a
 * Close button. Every text goes through label(), so it shows as plain text and belongs to the
 * dialog. The cells, the decision and the sentence get object names, and cell, decision and
 * sentence find them again with findChild instead of keeping pointers.
 */
#include "WhyDialog.h"

#include "synclist/PairExplanation.h"

#include <QDialogButtonBox>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

// Plain text: a path is shown as named, never read as markup.
QLabel *label(const QString &text, QWidget *parent, bool bold = false)
{
    auto *l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText);
    l->setText(text);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    if (bold) {
        QFont f = l->font();
        f.setBold(true);
        l->setFont(f);
    }
    return l;
}

} // namespace

WhyDialog::WhyDialog(const PairFactTable &t, QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("frmWhy"));
    setWindowTitle(QStringLiteral("Why?"));
    auto *layout = new QVBoxLayout(this);
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(16);
    grid->addWidget(label(QStringLiteral("Source"), this, true), 0, 1);
    grid->addWidget(label(QStringLiteral("Target"), this, true), 0, 2);
    // Row 0 holds the column headings and column 0 the fact labels, so facts start at row 1.
    int row = 1;
    for (const PairFactTable::Row &r : t.rows) {
        grid->addWidget(label(r.label, this, true), row, 0, Qt::AlignTop);
        QLabel *source = label(r.source, this), *target = label(r.target, this);
        // Named "<label>|0" and "<label>|1", the key cell() rebuilds. Rows that share a label
        // share names, and findChild then returns an unspecified one of them.
        source->setObjectName(QStringLiteral("%1|0").arg(r.label));
        target->setObjectName(QStringLiteral("%1|1").arg(r.label));
        grid->addWidget(source, row, 1, Qt::AlignTop);
        grid->addWidget(target, row, 2, Qt::AlignTop);
        ++row;
    }
    layout->addLayout(grid);
    auto *line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    layout->addWidget(line);
    auto *decision = new QGridLayout;
    decision->addWidget(label(QStringLiteral("Status"), this, true), 0, 0);
    decision->addWidget(label(t.status, this), 0, 1);
    decision->addWidget(label(QStringLiteral("Decision"), this, true), 1, 0);
    QLabel *action = label(t.decision, this);
    action->setObjectName(QStringLiteral("lblDecision"));
    decision->addWidget(action, 1, 1);
    decision->setColumnStretch(1, 1);
    layout->addLayout(decision);
    QLabel *why = label(t.sentence, this);
    why->setObjectName(QStringLiteral("lblWhy"));
    why->setWordWrap(true);
    // About 60 average characters wide, so word wrap never squeezes the sentence narrower than
    // that.
    why->setMinimumWidth(why->fontMetrics().averageCharWidth() * 60);
    layout->addWidget(why);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // Close emits rejected, so exec returns Rejected.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

QString WhyDialog::cell(const QString &rowLabel, int side) const
{
    const auto *l = findChild<QLabel *>(QStringLiteral("%1|%2").arg(rowLabel).arg(side));
    return l ? l->text() : QString();
}

QString WhyDialog::decision() const
{
    return findChild<QLabel *>(QStringLiteral("lblDecision"))->text();
}

QString WhyDialog::sentence() const
{
    return findChild<QLabel *>(QStringLiteral("lblWhy"))->text();
}
