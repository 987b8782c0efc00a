#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

class ErrorLog;

// The template file type, the freedesktop way: a MIME type of ours for
// "*.syn" (a shared-mime-info package), a desktop entry that opens such a
// file with this program, and the program as the type's handler in the
// user's mimeapps.list (its default only while the type has none).
class FileTypeAssociation
{
public:
    static inline const QString MimeType = QStringLiteral("application/x-corvel-template");
    static inline const QString DesktopId = QStringLiteral("corvel.desktop");
    static inline const QString MimePackageName = QStringLiteral("corvel.xml");

    // Where the files go.
    struct Places
    {
        QString programPath;
        QString userData;   // $XDG_DATA_HOME
        QString userConfig; // $XDG_CONFIG_HOME
        QString systemData; // the first folder of $XDG_DATA_DIRS
        QStringList systemDataDirs; // every folder of $XDG_DATA_DIRS
        // Run from where the package installs it, not from a build tree:
        // only then may it own the machine-wide association, which would
        // otherwise shadow the package's and outlive its removal.
        bool installed = false;
        static Places FromEnvironment(const QString &programPath);
    };

    explicit FileTypeAssociation(ErrorLog &log) : m_log(log) {}

    // Writes each file only when it is missing or differs; the first
    // failure is logged and stops the rest. The MIME and desktop databases
    // of the folders written are refreshed when their tools exist. True
    // when every write succeeded. Nothing is written machine-wide while a
    // folder of systemDataDirs already has a desktop entry of ours whose
    // program exists (an installed package's, say). A link at a file's
    // path is neither read nor written through: that file fails.
    bool RegisterFileType(const Places &places);

    // The files written by the last RegisterFileType.
    QStringList written() const { return m_written; }

    static QByteArray DesktopEntry(const QString &programPath);
    static QByteArray MimePackage();
    // The program's path as the first word of an Exec line.
    static QString ExecArgument(const QString &programPath);
    // `content` of a mimeapps.list with the desktop entry among the type's
    // added associations, and as its default when it has none.
    static QByteArray AddToMimeAppsList(const QByteArray &content, const QString &type, const QString &desktopId);
    // The program an Exec value starts, without its quotes and escapes.
    static QString ExecProgram(const QString &exec);
    // A larger mimeapps.list is no one's list of associations: it is left alone.
    static constexpr qint64 MaxMimeAppsList = 1 << 20;

private:
    struct Found
    {
        int error = 0; // a link, a folder or a special file, or a failed read
        bool exists = false;
        qint64 size = 0;
        unsigned mode = 0644;
        QByteArray content; // read only when at most the limit asked for
    };
    // The regular file at `path`, opened without following a link there.
    static Found readRegularFile(const QString &path, qint64 limit);
    bool writeFile(const QString &path, const QByteArray &content);
    bool replaceFile(const QString &path, const QByteArray &content, const Found &current);
    static bool registeredElsewhere(const QStringList &dataDirs);
    bool refresh(const QString &tool, const QString &folder);

    ErrorLog &m_log;
    QStringList m_written;
};
