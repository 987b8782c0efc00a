/*
 * Turns Qt's non-native file dialog into a folder picker with a question shown above the view. The
 * constructor sets directory mode and builds the label. It then moves every item of the dialog's
 * grid layout down one row to make room for the label. accept lets a typed folder that does not
 * exist through.
 */
#include "FolderPicker.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>

FolderPicker::FolderPicker(QWidget *parent, const QString &question, const QString &folder, bool includeFiles)
    : QFileDialog(parent, QStringLiteral("Select Directory"), folder)
{
    // Our own widgets need Qt's dialog, not the desktop's.
    setOption(QFileDialog::DontUseNativeDialog);
    setFileMode(QFileDialog::Directory);
    setOption(QFileDialog::ShowDirsOnly, !includeFiles);

    m_question = new QLabel(this);
    m_question->setObjectName(QStringLiteral("folderQuestion"));
    m_question->setTextFormat(Qt::PlainText);
    m_question->setWordWrap(true);
    // Each CR becomes LF so the label breaks there; a CR LF pair therefore gives two line breaks.
    m_question->setText(QString(question).replace(u'\r', u'\n'));
    m_question->setVisible(!question.isEmpty());

    // The dialog's grid moves down one row to take the question on top.
    if (auto *grid = qobject_cast<QGridLayout *>(layout())) {
        struct Placed
        {
            QLayoutItem *item;
            int row, column, rowSpan, columnSpan;
        };
        QList<Placed> items;
        while (grid->count() > 0) {
            Placed p{};
            // The position of item 0 is read before takeAt removes it; always taking index 0
            // empties the grid in order.
            grid->getItemPosition(0, &p.row, &p.column, &p.rowSpan, &p.columnSpan);
            p.item = grid->takeAt(0);
            items.append(p);
        }
        int columns = 1;
        for (const Placed &p : items) {
            grid->addItem(p.item, p.row + 1, p.column, p.rowSpan, p.columnSpan);
            // columns ends as the grid's width, so the question spans every column.
            columns = std::max(columns, p.column + p.columnSpan);
        }
        grid->addWidget(m_question, 0, 0, 1, columns);
    }
}

void FolderPicker::accept()
{
    const QStringList chosen = selectedFiles();
    // Qt's dialog refuses a folder that does not exist.
    if (fileMode() == QFileDialog::Directory && chosen.size() == 1 && !QFileInfo::exists(chosen.first())) {
        // QDialog::accept closes with Accepted and skips QFileDialog's check that the folder
        // exists.
        QDialog::accept();
        return;
    }
    QFileDialog::accept();
}
