#pragma once

#include <QObject>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <memory>
#include <optional>

// The user's small preferences, kept in one settings file. Never a place for secrets.
class UserDefaults final : public QObject
{
    Q_OBJECT

public:
    // Keeps its values in the file at `filePath` (created on the first write); with no path, only
    // in memory for the life of the object.
    explicit UserDefaults(const QString &filePath, QObject *parent = nullptr);
    ~UserDefaults() override;

    // The application's defaults, in the config folder; created on first use. Kept only in memory
    // when there is no config folder.
    static UserDefaults &shared();
    // Where shared() keeps its values; empty when there is no config folder.
    [[nodiscard]] static QString sharedFilePath();

    [[nodiscard]] bool contains(const QString &key) const;
    [[nodiscard]] QVariant value(const QString &key) const;
    // Typed reads give none for a missing key or a value that does not read as that type.
    [[nodiscard]] std::optional<QString> string(const QString &key) const;
    [[nodiscard]] std::optional<bool> boolean(const QString &key) const;
    [[nodiscard]] std::optional<qint64> integer(const QString &key) const;
    [[nodiscard]] std::optional<double> number(const QString &key) const;
    [[nodiscard]] std::optional<QByteArray> data(const QString &key) const;
    [[nodiscard]] std::optional<QStringList> stringList(const QString &key) const;
    // A list as it was set, also when it had one element (which the settings file keeps as the
    // element alone); none for a missing key or a map.
    [[nodiscard]] std::optional<QVariantList> list(const QString &key) const;
    [[nodiscard]] QStringList keys() const;

    // Emits valueChanged only when the stored value actually changes.
    void set(const QString &key, const QVariant &value);
    void remove(const QString &key);
    // Writes pending changes to disk now.
    void sync();

Q_SIGNALS:
    void valueChanged(const QString &key);

private:
    [[nodiscard]] QVariant stored(const QString &key) const;

    // None when the values are kept in memory.
    std::unique_ptr<QSettings> m_settings;
    QVariantMap m_memory;
};
