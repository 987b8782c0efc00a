#pragma once

#include <QString>

#include <memory>

class QSettings;

// The settings store: (section, key) -> text. Per user it is an INI file
// (Qt's native format on Linux)
// under $XDG_CONFIG_HOME/Corvel; the machine-wide store is the same in
// system scope. Reading an absent key gives the caller's default.
class SettingsStore
{
public:
    enum class Scope { User, Machine };

    explicit SettingsStore(Scope scope = Scope::User);
    // A store in a given INI file (the tools and tests).
    explicit SettingsStore(const QString &iniPath);
    ~SettingsStore();

    QString read(const QString &section, const QString &key, const QString &defaultValue = {}) const;
    void write(const QString &section, const QString &key, const QString &value);
    // Makes pending writes visible to other processes; false when the file
    // could not be written.
    bool sync();
    QString fileName() const;

private:
    std::unique_ptr<QSettings> m_settings;
};
