#pragma once

#include <QDateTime>
#include <QString>

class FileSystem;

// The log of failures that are not shown to the user (failed writes of the
// file-type registration). One line per failure, appended; the file is
// named after the executable in upper case, "CORVEL.log", and lies where
// LogFiles puts the program's logs.
class ErrorLog
{
public:
    ErrorLog(FileSystem &fs, QString appFolder, const QString &programName);

    // Appends one line. Any failure to log is ignored: the line is lost.
    void LogError(const QString &place, const QString &message, int errorNumber, const QString &extra = {});

    // One line without its line end. `dateSeparator` and `timeSeparator`
    // are the system's.
    static QString FormatLine(const QDateTime &when, const QString &place, const QString &message, int errorNumber,
                              const QString &extra, QChar dateSeparator, QChar timeSeparator);
    // The system's date and time separators ("/" and ":" when the locale
    // gives none).
    static QChar DateSeparator();
    static QChar TimeSeparator();

    QString fileName() const { return m_fileName; }

private:
    FileSystem &m_fs;
    QString m_appFolder;
    QString m_fileName;
};
