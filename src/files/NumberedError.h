#pragma once

#include <QString>
#include <exception>

// A failure with the classic error number and its description. Every
// platform service reports its failures this way; commands catch them and
// show the description.
class NumberedError : public std::exception
{
public:
    enum Number {
        OutOfMemory = 7,
        BadFileName = 52,
        FileNotFound = 53,
        DeviceIoError = 57,
        FileAlreadyExists = 58,
        DiskFull = 61,
        PermissionDenied = 70,
        PathFileAccessError = 75,
        PathNotFound = 76,
    };

    explicit NumberedError(int number, QString detail = {});

    int number() const { return m_number; }
    // The standard description of the number, as shown in message boxes.
    QString description() const { return m_description; }
    // Free-form context (usually the path) for logs and debugging; never
    // part of the message box text.
    QString detail() const { return m_detail; }
    const char *what() const noexcept override { return m_what.constData(); }

    // A path the program will not write or read as a file: a symbolic link
    // where a file is written, a folder, pipe or device, a path without a
    // file name. Error 75, with a sentence saying why.
    static NumberedError refused(const QString &path, const QString &reason);
    // Why a path was refused; empty for every other failure.
    QString reason() const { return m_reason; }

    static QString standardDescription(int number);
    // Maps an errno value of a failed call on a path to the nearest number.
    static NumberedError fromErrno(int err, const QString &path);

private:
    int m_number;
    QString m_description;
    QString m_detail;
    QString m_reason;
    QByteArray m_what;
};
