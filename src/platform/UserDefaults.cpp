/*
 * Keeps preferences either in an INI file through QSettings or, when built without a path, in a
 * map in memory; whether m_settings is set decides which, once, at construction. Reads pass
 * through stored(), and the typed ones convert what it gives, since the INI format hands back text
 * where a bool or a number was written. Writes go through set() and remove(), which signal a
 * change only after it is stored.
 */
#include "platform/UserDefaults.h"

#include "core/Log.h"
#include "platform/AppPaths.h"

using namespace Qt::StringLiterals;

UserDefaults::UserDefaults(const QString &filePath, QObject *parent)
    : QObject(parent)
{
    if (!filePath.isEmpty())
        m_settings = std::make_unique<QSettings>(filePath, QSettings::IniFormat);
}

UserDefaults::~UserDefaults()
{
    sync();
}

UserDefaults &UserDefaults::shared()
{
    // Built on the first call, so the warning is logged at most once. The object is never deleted:
    // references to it stay valid until the process ends, and its destructor's sync() does not
    // run.
    static UserDefaults *instance = [] {
        const QString path = sharedFilePath();
        if (path.isEmpty())
            logLine(u"UserDefaults", u"There is no settings folder; settings are kept until the application quits."_s,
                    LogLevel::Warning);
        return new UserDefaults(path);
    }();
    return *instance;
}

QString UserDefaults::sharedFilePath()
{
    const QString folder = AppPaths::config();
    return folder.isEmpty() ? QString() : folder + u"/defaults.conf"_s;
}

QVariant UserDefaults::stored(const QString &key) const
{
    return m_settings ? m_settings->value(key) : m_memory.value(key);
}

bool UserDefaults::contains(const QString &key) const
{
    return m_settings ? m_settings->contains(key) : m_memory.contains(key);
}

QVariant UserDefaults::value(const QString &key) const
{
    return stored(key);
}

std::optional<QString> UserDefaults::string(const QString &key) const
{
    const QVariant v = stored(key);
    if (!v.isValid() || !v.canConvert<QString>() || v.typeId() == QMetaType::QVariantList
        || v.typeId() == QMetaType::QVariantMap)
        return std::nullopt;
    return v.toString();
}

std::optional<bool> UserDefaults::boolean(const QString &key) const
{
    const QVariant v = stored(key);
    if (!v.isValid())
        return std::nullopt;
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    // A bool read back from the INI file is the text "true" or "false". The match is exact: the
    // number 1 reads as true through its text, while "True" or 2 gives none.
    const QString s = v.toString();
    if (s == u"true"_s || s == u"1"_s)
        return true;
    if (s == u"false"_s || s == u"0"_s)
        return false;
    return std::nullopt;
}

std::optional<qint64> UserDefaults::integer(const QString &key) const
{
    const QVariant v = stored(key);
    bool ok = false;
    const qint64 n = v.toLongLong(&ok);
    return v.isValid() && ok ? std::optional(n) : std::nullopt;
}

std::optional<double> UserDefaults::number(const QString &key) const
{
    const QVariant v = stored(key);
    bool ok = false;
    const double n = v.toDouble(&ok);
    return v.isValid() && ok ? std::optional(n) : std::nullopt;
}

std::optional<QByteArray> UserDefaults::data(const QString &key) const
{
    const QVariant v = stored(key);
    if (!v.isValid())
        return std::nullopt;
    return v.typeId() == QMetaType::QByteArray ? v.toByteArray() : v.toString().toUtf8();
}

std::optional<QStringList> UserDefaults::stringList(const QString &key) const
{
    // Through list(), so a single element that the file gave back as a bare string still becomes a
    // list of one.
    const auto values = list(key);
    if (!values)
        return std::nullopt;
    QStringList strings;
    for (const QVariant &value : *values)
        strings.append(value.toString());
    return strings;
}

std::optional<QVariantList> UserDefaults::list(const QString &key) const
{
    const QVariant v = stored(key);
    if (!v.isValid() || v.typeId() == QMetaType::QVariantMap)
        return std::nullopt;
    if (v.typeId() == QMetaType::QVariantList)
        return v.toList();
    // Several strings read back from the file arrive as a QStringList; each is wrapped so that
    // callers get one list type.
    if (v.typeId() == QMetaType::QStringList) {
        QVariantList values;
        for (const QString &string : v.toStringList())
            values.append(string);
        return values;
    }
    // The settings file keeps a one-element list as the element alone.
    return QVariantList{v};
}

QStringList UserDefaults::keys() const
{
    return m_settings ? m_settings->allKeys() : m_memory.keys();
}

void UserDefaults::set(const QString &key, const QVariant &value)
{
    // A missing key and a key holding an invalid value both read as an invalid QVariant, so
    // contains() tells them apart before the values are compared.
    if (contains(key) && stored(key) == value)
        return;
    if (m_settings)
        m_settings->setValue(key, value);
    else
        m_memory.insert(key, value);
    Q_EMIT valueChanged(key);
}

void UserDefaults::remove(const QString &key)
{
    if (!contains(key))
        return;
    if (m_settings)
        m_settings->remove(key);
    else
        m_memory.remove(key);
    Q_EMIT valueChanged(key);
}

void UserDefaults::sync()
{
    if (m_settings)
        m_settings->sync();
}
