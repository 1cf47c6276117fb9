#include "platform/UserDefaults.h"

#include "platform/AppPaths.h"

using namespace Qt::StringLiterals;

UserDefaults::UserDefaults(const QString &filePath, QObject *parent)
    : QObject(parent)
    , m_settings(filePath, QSettings::IniFormat)
{
}

UserDefaults::~UserDefaults()
{
    m_settings.sync();
}

UserDefaults &UserDefaults::shared()
{
    static UserDefaults *instance = new UserDefaults(AppPaths::config() + u"/defaults.conf"_s);
    return *instance;
}

bool UserDefaults::contains(const QString &key) const
{
    return m_settings.contains(key);
}

QVariant UserDefaults::value(const QString &key) const
{
    return m_settings.value(key);
}

std::optional<QString> UserDefaults::string(const QString &key) const
{
    const QVariant v = m_settings.value(key);
    if (!v.isValid() || !v.canConvert<QString>() || v.typeId() == QMetaType::QVariantList
        || v.typeId() == QMetaType::QVariantMap)
        return std::nullopt;
    return v.toString();
}

std::optional<bool> UserDefaults::boolean(const QString &key) const
{
    const QVariant v = m_settings.value(key);
    if (!v.isValid())
        return std::nullopt;
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    const QString s = v.toString();
    if (s == u"true"_s || s == u"1"_s)
        return true;
    if (s == u"false"_s || s == u"0"_s)
        return false;
    return std::nullopt;
}

std::optional<qint64> UserDefaults::integer(const QString &key) const
{
    const QVariant v = m_settings.value(key);
    bool ok = false;
    const qint64 n = v.toLongLong(&ok);
    return v.isValid() && ok ? std::optional(n) : std::nullopt;
}

std::optional<double> UserDefaults::number(const QString &key) const
{
    const QVariant v = m_settings.value(key);
    bool ok = false;
    const double n = v.toDouble(&ok);
    return v.isValid() && ok ? std::optional(n) : std::nullopt;
}

std::optional<QByteArray> UserDefaults::data(const QString &key) const
{
    const QVariant v = m_settings.value(key);
    if (!v.isValid())
        return std::nullopt;
    return v.typeId() == QMetaType::QByteArray ? v.toByteArray() : v.toString().toUtf8();
}

std::optional<QStringList> UserDefaults::stringList(const QString &key) const
{
    const QVariant v = m_settings.value(key);
    if (!v.isValid())
        return std::nullopt;
    if (v.typeId() == QMetaType::QStringList || v.typeId() == QMetaType::QVariantList)
        return v.toStringList();
    // INI keeps a one-element list as a plain string.
    return QStringList{v.toString()};
}

QStringList UserDefaults::keys() const
{
    return m_settings.allKeys();
}

void UserDefaults::set(const QString &key, const QVariant &value)
{
    if (m_settings.contains(key) && m_settings.value(key) == value)
        return;
    m_settings.setValue(key, value);
    Q_EMIT valueChanged(key);
}

void UserDefaults::remove(const QString &key)
{
    if (!m_settings.contains(key))
        return;
    m_settings.remove(key);
    Q_EMIT valueChanged(key);
}

void UserDefaults::sync()
{
    m_settings.sync();
}
