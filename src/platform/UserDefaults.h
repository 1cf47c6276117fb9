#pragma once

#include <QObject>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

// The user's small preferences, kept in one settings file. Never a place for secrets.
class UserDefaults final : public QObject
{
    Q_OBJECT

public:
    // Keeps its values in the file at `filePath` (created on the first write).
    explicit UserDefaults(const QString &filePath, QObject *parent = nullptr);
    ~UserDefaults() override;

    // The application's defaults, in the config folder; created on first use.
    static UserDefaults &shared();

    [[nodiscard]] bool contains(const QString &key) const;
    [[nodiscard]] QVariant value(const QString &key) const;
    // Typed reads give none for a missing key or a value that does not read as that type.
    [[nodiscard]] std::optional<QString> string(const QString &key) const;
    [[nodiscard]] std::optional<bool> boolean(const QString &key) const;
    [[nodiscard]] std::optional<qint64> integer(const QString &key) const;
    [[nodiscard]] std::optional<double> number(const QString &key) const;
    [[nodiscard]] std::optional<QByteArray> data(const QString &key) const;
    [[nodiscard]] std::optional<QStringList> stringList(const QString &key) const;
    [[nodiscard]] QStringList keys() const;

    // Emits valueChanged only when the stored value actually changes.
    void set(const QString &key, const QVariant &value);
    void remove(const QString &key);
    // Writes pending changes to disk now.
    void sync();

Q_SIGNALS:
    void valueChanged(const QString &key);

private:
    mutable QSettings m_settings;
};
