#pragma once

#include "core/RawEnum.h"
#include "store/ChatMessage.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

// A plan drafted in plan mode that waits for the user's approval.
struct PendingPlan {
    QString request;
    QString plan;

    bool operator==(const PendingPlan &) const = default;

    [[nodiscard]] QJsonObject toJson() const;
    [[nodiscard]] static std::optional<PendingPlan> fromJson(const QJsonValue &value);
};

// The summary that compacting writes over the older part of a chat.
struct ContextSummary {
    QString text;
    // The last message the summary covers.
    QUuid through;

    bool operator==(const ContextSummary &) const = default;

    [[nodiscard]] QJsonObject toJson() const;
    [[nodiscard]] static std::optional<ContextSummary> fromJson(const QJsonValue &value);
};

// The kind of work a chat was stored under; its raw values are part of the stored format.
enum class ChatKind { Chat, Code, Voduzo, Photo, Video };

template <>
struct RawEnum<ChatKind> {
    static constexpr std::array rows{
        RawRow<ChatKind>{ChatKind::Chat, u"chat"},
        RawRow<ChatKind>{ChatKind::Code, u"code"},
        RawRow<ChatKind>{ChatKind::Voduzo, u"voduzo"},
        RawRow<ChatKind>{ChatKind::Photo, u"photo"},
        RawRow<ChatKind>{ChatKind::Video, u"video"},
    };
};

// One chat as a value: the open chat in memory, and what the conversation store hands out and
// takes back.
struct Conversation {
    QUuid id = QUuid::createUuid();
    QString title;
    // Oldest first; an index here is the message's position when the store inserts it.
    QList<ChatMessage> messages;
    QDateTime createdAt = QDateTime::currentDateTimeUtc();
    QDateTime updatedAt = createdAt;
    std::optional<PendingPlan> pendingPlan;
    std::optional<QString> customTitle;
    std::optional<ContextSummary> contextSummary;

    bool operator==(const Conversation &) const = default;

    // Dates as ISO 8601 text with whole seconds and a time zone; the optional keys only when present.
    [[nodiscard]] QJsonObject toJson() const;
    // Strict: a missing required key, a value of the wrong type or a malformed UUID or date fails
    // the whole record; a missing or null optional key reads as absent.
    [[nodiscard]] static std::optional<Conversation> fromJson(const QJsonValue &value);
    // An array of conversations; one bad element fails the whole array.
    [[nodiscard]] static std::optional<QList<Conversation>> listFromJson(const QJsonValue &value);
};
