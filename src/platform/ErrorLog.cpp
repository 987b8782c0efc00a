/*
 * Appends one line per error to a log file named after the program in capitals plus .log, in the
 * application folder. Each line has a day-month-year time stamp built with the system locale's
 * separators, the place, the message and, when nonzero, an error number. A NumberedError while
 * writing the log is swallowed.
 */
#include "ErrorLog.h"

#include "files/FileSystem.h"
#include "files/LogFiles.h"
#include "files/NumberedError.h"
#include "settings/ProgramSettings.h"

#include <QLocale>

ErrorLog::ErrorLog(FileSystem &fs, QString appFolder, const QString &programName)
    : m_fs(fs)
    , m_appFolder(std::move(appFolder))
    , m_fileName(programName.toUpper() + QStringLiteral(".log"))
{
    // The folder is joined directly to the file name, so it must end in a slash.
    if (!m_appFolder.endsWith(u'/'))
        m_appFolder += u'/';
}

QString ErrorLog::FormatLine(const QDateTime &when, const QString &place, const QString &message, int errorNumber,
                             const QString &extra, QChar dateSeparator, QChar timeSeparator)
{
    const QString d = QString(dateSeparator), t = QString(timeSeparator);
    // The separators are quoted so they stay literal text. The line comes out as title::
    // dd/MM/yyyy hh:mm:ss:: extra;; (place)::[ message:: Err=n ].
    QString line = AppTitle + QStringLiteral(":: ")
        + when.toString(QStringLiteral("dd'") + d + QStringLiteral("'MM'") + d + QStringLiteral("'yyyy hh'") + t
                        + QStringLiteral("'mm'") + t + QStringLiteral("'ss"))
        + QStringLiteral(":: ");
    if (!extra.isEmpty())
        line += extra + QStringLiteral(";; ");
    line += u'(' + place + QStringLiteral(")::[ ") + message;
    if (errorNumber != 0)
        line += QStringLiteral(":: Err=") + QString::number(errorNumber);
    return line + QStringLiteral(" ]");
}

namespace {

// The first character of a locale format that is neither a letter nor a blank.
QChar separatorIn(const QString &format, QChar fallback)
{
    bool quoted = false;
    // Characters between quotes are literal text and are skipped. For example, "dd.MM.yyyy" gives
    // '.', and a format with no separator gives the fallback.
    for (const QChar c : format) {
        if (c == u'\'')
            quoted = !quoted;
        else if (!quoted && !c.isLetter() && !c.isSpace())
            return c;
    }
    return fallback;
}

} // namespace

QChar ErrorLog::DateSeparator()
{
    return separatorIn(QLocale::system().dateFormat(QLocale::ShortFormat), u'/');
}

QChar ErrorLog::TimeSeparator()
{
    return separatorIn(QLocale::system().timeFormat(QLocale::ShortFormat), u':');
}

void ErrorLog::LogError(const QString &place, const QString &message, int errorNumber, const QString &extra)
{
    const QString line = FormatLine(QDateTime::currentDateTime(), place, message, errorNumber, extra,
                                    DateSeparator(), TimeSeparator());
    try {
        auto log = LogFiles::Open(m_fs, m_appFolder, m_fileName, true);
        log->writeLine(line);
        log->close();
    } catch (const NumberedError &) {
    }
}
