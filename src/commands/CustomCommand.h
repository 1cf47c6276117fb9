#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <optional>

class UserDefaults;

// One of the user's own slash commands.
struct CustomCommand {
    QUuid id = QUuid::createUuid();
    // The command word, without the slash.
    QString name;
    QString summary;
    // What the agent is told to do when the command runs.
    QString instructions;
    bool needsArgument = false;
    // The composer's hint while the command is chosen.
    QString placeholder;
    QDateTime created = QDateTime::currentDateTimeUtc();

    bool operator==(const CustomCommand &) const = default;

    // "created" as seconds since 2001-01-01 00:00:00 UTC, as the stored list has always held it.
    [[nodiscard]] QJsonObject toJson() const;
    // Every one of the seven keys is required, with its type.
    [[nodiscard]] static std::optional<CustomCommand> fromJson(const QJsonValue &value);
};

// The user's own commands, kept in the user defaults ("custom_slash_commands"). Main thread.
class CustomCommandStore final : public QObject
{
    Q_OBJECT

public:
    static constexpr qsizetype limit = 40;

    // Loads the list, skipping records that do not decode. When any were skipped, the stored
    // entry is copied aside ("custom_slash_commands.unread") before the first write replaces it.
    explicit CustomCommandStore(UserDefaults &defaults, QObject *parent = nullptr);
    ~CustomCommandStore() override;

    static CustomCommandStore &shared();

    // In the order added; a command replaced under its name keeps its place.
    [[nodiscard]] const QList<CustomCommand> &commands() const { return m_commands; }
    // Replaces the command of the same name in place (true), or appends it, dropping the oldest
    // past the limit (false).
    bool save(const CustomCommand &command);
    void deleteNamed(const QString &name);

Q_SIGNALS:
    void commandsChanged();

private:
    void setCommands(QList<CustomCommand> commands);
    void persist();

    UserDefaults &m_defaults;
    QList<CustomCommand> m_commands;
    // The stored entry, while a write would drop something of it that could not be read.
    std::optional<QByteArray> m_unread;
};
