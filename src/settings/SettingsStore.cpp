/*
 * Wraps a QSettings object, chosen by scope or by INI path, behind text-only reads and writes
 * addressed as "section/key".
 */
#include "SettingsStore.h"

#include "ProgramSettings.h"

#include <QSettings>
#include <QStringList>


// AppTitle is passed as both the organization and the application name, and QSettings uses these
// to locate the native store.
SettingsStore::SettingsStore(Scope scope)
    : m_settings(std::make_unique<QSettings>(QSettings::NativeFormat,
                                             scope == Scope::User ? QSettings::UserScope : QSettings::SystemScope,
                                             AppTitle, AppTitle))
{
}

SettingsStore::SettingsStore(const QString &iniPath)
    : m_settings(std::make_unique<QSettings>(iniPath, QSettings::IniFormat))
{
}

SettingsStore::~SettingsStore() = default;

// An absent key yields defaultValue, but a key present with an empty value yields the empty text.
QString SettingsStore::read(const QString &section, const QString &key, const QString &defaultValue) const
{
    const QVariant v = m_settings->value(section + u'/' + key);
    if (!v.isValid())
        return defaultValue;
    // An INI value with unquoted commas comes back as a list; the stored
    // text is what we want.
    if (v.typeId() == QMetaType::QStringList)
        return v.toStringList().join(u',');
    return v.toString();
}

void SettingsStore::write(const QString &section, const QString &key, const QString &value)
{
    m_settings->setValue(section + u'/' + key, value);
}

bool SettingsStore::sync()
{
    m_settings->sync();
    // QSettings::sync returns nothing, so the status checked after it tells whether the write
    // succeeded.
    return m_settings->status() == QSettings::NoError;
}

QString SettingsStore::fileName() const
{
    return m_settings->fileName();
}
