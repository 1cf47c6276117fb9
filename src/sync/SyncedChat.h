#pragma once

#include "core/Errors.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// The chat records the sync server exchanges. Times are milliseconds since 1970 (UTC). Decoding
// ignores unknown keys and throws SyncFormatError for a record it cannot read; pure values, any
// thread.

// A server record that could not be read; the description says which key.
class SyncFormatError final : public VantryError
{
public:
    explicit SyncFormatError(QString reason);
    // Where and what: "messages[3].text: missing".
    [[nodiscard]] const QString &reason() const { return m_reason; }

private:
    QString m_reason;
};

// One turn of a chat.
struct SyncedMessage {
    QString id;
    QString role;
    QString text;
    qint64 at = 0;
    // The model that answered; the key is left out when none.
    std::optional<QString> model;

    bool operator==(const SyncedMessage &) const = default;

    [[nodiscard]] QJsonObject toJson() const;
    // `id`, `role`, `text` and `at` are required; a `model` that is not a string fails the record.
    [[nodiscard]] static SyncedMessage fromJson(const QJsonObject &object);
};

// One whole chat, as uploaded and as downloaded.
struct SyncedChat {
    QString id;
    QString title;
    QString source;
    qint64 createdAt = 0;
    qint64 updatedAt = 0;
    // Oldest first.
    QList<SyncedMessage> messages;
    // Only ever read: a chat deleted on the server.
    std::optional<bool> deleted;

    bool operator==(const SyncedChat &) const = default;

    // Compact JSON without `deleted`.
    [[nodiscard]] QByteArray encoded() const;
    [[nodiscard]] QJsonObject toJson() const;
    // Lenient where a missing value has a sensible reading (title, source, createdAt, deleted); a
    // `messages` value that cannot be read fails the whole chat, never reads as no messages.
    [[nodiscard]] static SyncedChat fromJson(const QJsonObject &object);
    [[nodiscard]] static SyncedChat decode(const QByteArray &body);
};

// One entry of the server's change list.
struct SyncedChatSummary {
    QString id;
    std::optional<QString> title;
    qint64 updatedAt = 0;
    bool deleted = false;

    bool operator==(const SyncedChatSummary &) const = default;

    [[nodiscard]] static SyncedChatSummary fromJson(const QJsonObject &object);
};

// One page of the change list; one unreadable entry fails the page.
struct SyncedChatList {
    QList<SyncedChatSummary> chats;
    qint64 cursor = 0;
    std::optional<bool> more;

    bool operator==(const SyncedChatList &) const = default;

    [[nodiscard]] static SyncedChatList decode(const QByteArray &body);
};
