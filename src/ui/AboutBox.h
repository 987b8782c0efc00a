#pragma once

#include <QDialog>
#include <QIcon>
#include <QStringList>

class QLabel;
class ShellService;

// What the about box tells besides the comment.
struct AboutInfo
{
    int major = 0;
    int minor = 0;
    int revision = 0;
    QStringList authorLines;
    QString email;   // empty: no e-mail line and link
    QString webText; // the web link's text; empty: no web line and link
    QString webTarget; // what the web link opens

    // The build's version and settings.
    static AboutInfo FromBuild();
};

// The about text, lines separated by CR. Two of its lines keep blanks
// where the link labels lie over them.
QString BuildAboutText(const QString &comment, const AboutInfo &info);

class AboutBox : public QDialog
{
    Q_OBJECT

public:
    AboutBox(ShellService &shell, const AboutInfo &info, QWidget *owner);

    // Fills the box and shows it modally.
    void About(const QString &comment, const QIcon &icon);
    // Fills the box without showing it.
    void Fill(const QString &comment, const QIcon &icon);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void underline(QLabel *label, bool on);
    void openLink(const QString &target);
    void placeLinks();

    ShellService &m_shell;
    AboutInfo m_info;
    QLabel *lblAbout = nullptr;
    QLabel *lblmailto = nullptr;
    QLabel *lblweb = nullptr;
    QLabel *imgIcon = nullptr;
    QWidget *Frame1 = nullptr;
};

// The about box of the Help menu and of a double click while busy.
void ShowAboutBox(ShellService &shell, QWidget *owner, const QString &comment, const QIcon &icon);
