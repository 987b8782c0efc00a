/*
 * Maps registry-style calls onto native QSettings files. place() turns a root and a backslash key
 * path into a settings object and a group, keyExists() checks that the file and group hold
 * something, and stored() reads one value as present, type and text. Each public call builds its
 * own KeyPlace, so no QSettings object outlives a call. SaveRegValue sets m_lastResult to an errno
 * value and logs once when it cannot create or write, and to 0 on success.
 */
#include "RegistryAccess.h"

#include "ErrorLog.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStringList>

#include <cerrno>
#include <memory>

namespace {

// The unnamed (default) value of a key.
const QString DefaultValueName = QStringLiteral("(Default)");

// A default-built KeyPlace (null settings) means no place; callers test settings before use.
struct KeyPlace
{
    std::unique_ptr<QSettings> settings;
    QString group; // "" for the file's top level
};

// Key "Corvel" with subkey "Installed" gives "Corvel\Installed"; an empty subkey gives the key
// alone.
QString effectiveKey(const QString &key, const QString &subkey)
{
    return subkey.isEmpty() ? key : key + u'\\' + subkey;
}

// The settings file and group of a key, or nothing when the root does not
// exist here or the key names no place.
KeyPlace place(RegistryAccess::Root root, const QString &key, const QString &subkey)
{
    if (root == RegistryAccess::ClassesRoot || key.isEmpty())
        return {};
    const QStringList parts = effectiveKey(key, subkey).split(u'\\');
    for (const QString &p : parts) {
        // A part that is empty, "." or "..", or that holds '/', gives no place: "Corvel\\x" has an
        // empty middle part and returns {}.
        if (p.isEmpty() || p == u"." || p == u".." || p.contains(u'/'))
            return {};
    }
    const QSettings::Scope scope = root == RegistryAccess::CurrentUser ? QSettings::UserScope : QSettings::SystemScope;
    KeyPlace k;
    // The first part is both organization and application name; the rest, joined with '/', is the
    // group: "Corvel\Installed\Paths" gives group "Installed/Paths".
    k.settings = std::make_unique<QSettings>(QSettings::NativeFormat, scope, parts.first(), parts.first());
    k.group = parts.mid(1).join(u'/');
    return k;
}

QString valueKey(const KeyPlace &k, const QString &name)
{
    // An empty name stands for the unnamed value: group "Installed" and name "" give
    // "Installed/(Default)".
    const QString n = name.isEmpty() ? DefaultValueName : name;
    return k.group.isEmpty() ? n : k.group + u'/' + n;
}

bool keyExists(const KeyPlace &k)
{
    if (!k.settings || !QFileInfo(k.settings->fileName()).isFile())
        return false;
    k.settings->sync(); // another process may have written the file
    // The top level exists as soon as the file does, even when it holds nothing.
    if (k.group.isEmpty())
        return true;
    k.settings->beginGroup(k.group);
    // A group counts as existing only when it holds a value or a subgroup.
    const bool any = !k.settings->childKeys().isEmpty() || !k.settings->childGroups().isEmpty();
    k.settings->endGroup();
    return any;
}

// A stored value: missing, without data (type None) or text.
struct Stored
{
    bool present = false;
    RegistryAccess::Type type = RegistryAccess::Text;
    QString text;
};

Stored stored(const KeyPlace &k, const QString &name)
{
    Stored s;
    const QString key = valueKey(k, name);
    // Only called after keyExists() succeeded, so settings is never null here.
    if (!k.settings->contains(key))
        return s;
    s.present = true;
    const QVariant v = k.settings->value(key);
    // SaveRegValue stores type None as an empty QVariant; a value that reads back invalid is
    // reported as None with empty text.
    if (!v.isValid()) {
        s.type = RegistryAccess::None;
        return s;
    }
    // Unquoted commas make a list of an INI value; the text is what was stored.
    s.text = v.typeId() == QMetaType::QStringList ? v.toStringList().join(u',') : v.toString();
    return s;
}

} // namespace

bool RegistryAccess::RegKeyExists(Root root, const QString &key, const QString &subkey) const
{
    return keyExists(place(root, key, subkey));
}

bool RegistryAccess::RegValueEquals(Root root, const QString &key, const QString &subkey, const QString &name,
                                    Type &type, const QString &expected) const
{
    const KeyPlace k = place(root, key, subkey);
    if (!keyExists(k))
        return false;
    const Stored s = stored(k, name);
    // A caller asking Text for a value stored as None gets type None back and the None rule below.
    if (s.present && s.type != type)
        type = s.type;
    if (type == None)
        return !s.present || s.type == None;
    // A missing value with type Text never equals, even when `expected` is empty.
    return s.present && !s.text.isEmpty() && s.text == expected;
}

QString RegistryAccess::RegReadValue(Root root, const QString &key, const QString &subkey, const QString &name,
                                     Type &type, const QString &defaultValue) const
{
    const KeyPlace k = place(root, key, subkey);
    if (!keyExists(k))
        return defaultValue;
    const Stored s = stored(k, name);
    if (!s.present)
        return defaultValue;
    // The type is updated even when the empty text below returns the default.
    type = s.type;
    return s.text.isEmpty() ? defaultValue : s.text;
}

bool RegistryAccess::SaveRegValue(Root root, const QString &key, const QString &subkey, const QString &name,
                                  Type type, const QString &data)
{
    const KeyPlace k = place(root, key, subkey);
    // No place: false with no log line and m_lastResult unchanged.
    if (!k.settings)
        return false;
    // From here on `place` is this log location string, which hides the place() helper.
    const QString place = QStringLiteral("Call SaveRegValue");
    const QString effective = effectiveKey(key, subkey);

    // Creating the key: the settings file's folder, and no folder or
    // special file where the settings file goes.
    const QFileInfo file(k.settings->fileName());
    int err = 0;
    // errno is cleared so that a mkpath failure that sets none is reported as ENOTDIR and not as
    // an earlier code.
    errno = 0;
    if (!QDir().mkpath(file.absolutePath()))
        err = errno ? errno : ENOTDIR;
    else if (file.exists() && !file.isFile())
        err = EISDIR;
    if (err) {
        m_lastResult = err;
        m_log.LogError(place, QStringLiteral("Trying to create the Registry key ''") + effective + QStringLiteral("'' failure."),
                       err);
        return false;
    }

    k.settings->setValue(valueKey(k, name), type == None ? QVariant() : QVariant(data));
    k.settings->sync();
    // Write errors show only after sync(); AccessError becomes EACCES, any other error EINVAL.
    if (k.settings->status() != QSettings::NoError) {
        m_lastResult = k.settings->status() == QSettings::AccessError ? EACCES : EINVAL;
        m_log.LogError(place,
                       QStringLiteral("Trying to save the Registry value ''") + effective + u'\\' + name
                           + QStringLiteral("'' failure."),
                       m_lastResult);
        return false;
    }
    m_lastResult = 0;
    return true;
}

QString RegistryAccess::ReadMachineSetting(const QString &appTitle, const QString &section, const QString &key,
                                           const QString &defaultValue) const
{
    // The type that comes back is not used; only the text is returned.
    Type type = Text;
    return RegReadValue(LocalMachine, appTitle, section, key, type, defaultValue);
}

bool RegistryAccess::SaveMachineSetting(const QString &appTitle, const QString &section, const QString &key,
                                        const QString &text)
{
    return SaveRegValue(LocalMachine, appTitle, section, key, Text, text);
}
