#pragma once

#include <QString>

class ErrorLog;
class QSettings;

// Keys and values outside the settings store's own reach, over the stores
// that exist here: the current user's root is the per-user settings files,
// the local machine's root the machine-wide ones. A key path names the
// file by its first part (the application: "Corvel" is Corvel/Corvel.conf,
// the file SettingsStore uses) and a group inside it by the rest, so
// "Corvel\Installed" is the [Installed] section of that file. There is no
// classes root here: reads find nothing and writes fail, without a log line.
class RegistryAccess
{
public:
    enum Root { ClassesRoot, CurrentUser, LocalMachine };
    // The value types in use; the numbers are the classic ones.
    enum Type { None = 0, Text = 1 };

    explicit RegistryAccess(ErrorLog &log) : m_log(log) {}

    bool RegKeyExists(Root root, const QString &key, const QString &subkey) const;
    // Whether the value holds `expected` exactly (letter case counts). A
    // text value that is empty or missing never equals. A value of type
    // None equals when it holds no data, which a missing value in an
    // existing key does too. `type` comes back as the stored type when that
    // differs, and the comparison is made by the stored type.
    bool RegValueEquals(Root root, const QString &key, const QString &subkey, const QString &name, Type &type,
                        const QString &expected) const;
    // The value's text, or `defaultValue` when it is missing, empty or holds
    // no data.
    QString RegReadValue(Root root, const QString &key, const QString &subkey, const QString &name, Type &type,
                         const QString &defaultValue) const;
    // Writes the value, creating its key; false after one line in the error
    // log when the key cannot be created or the value not written.
    bool SaveRegValue(Root root, const QString &key, const QString &subkey, const QString &name, Type type,
                      const QString &data);

    // The machine-wide store: the same layout as the per-user one.
    QString ReadMachineSetting(const QString &appTitle, const QString &section, const QString &key,
                               const QString &defaultValue = {}) const;
    bool SaveMachineSetting(const QString &appTitle, const QString &section, const QString &key, const QString &text);

    // The code of the last failed write (an errno value), 0 after success.
    int lastResult() const { return m_lastResult; }

private:
    ErrorLog &m_log;
    int m_lastResult = 0;
};
