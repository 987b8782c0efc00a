#pragma once

#include <QFileDialog>

class QLabel;

// The folder browser: a folder dialog with the question above the folder
// view as its own text (not squeezed into the "Look in" label). A typed
// folder that does not exist yet is taken: a run makes missing folders.
class FolderPicker : public QFileDialog
{
    Q_OBJECT

public:
    // `question` is plain text; CR separates its lines.
    FolderPicker(QWidget *parent, const QString &question, const QString &folder, bool includeFiles);

    QLabel *questionLabel() const { return m_question; }

public slots:
    void accept() override;

private:
    QLabel *m_question = nullptr;
};
