#pragma once

#include "store/ChatMessage.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

// A conversation of the terminal app, one JSON file in its conversations folder. The terminal app
// reads and writes the same files, so the keys, types and date form here are shared with it.
struct TerminalChat {
    // One turn: "user", "assistant", "summary" (stands in for the earlier turns), or a role the
    // terminal app knows and we keep.
    struct Turn {
        QString role;
        QString content;
        // The model slug of an assistant turn.
        std::optional<QString> model;
        QDateTime date;
        // The terminal app's own turn identifier, free text.
        std::optional<QString> id;

        bool operator==(const Turn &) const = default;

        [[nodiscard]] QJsonObject toJson() const;
        // None when "role", "content" or "date" is missing or unreadable, or "model" or "id" has
        // another type than text.
        [[nodiscard]] static std::optional<Turn> fromJson(const QJsonValue &value);
    };

    QUuid id;
    QString title = defaultTitle();
    QDateTime created;
    QDateTime updated;
    QList<Turn> turns;
    // The conversation this one was branched from.
    std::optional<QUuid> parentID;
    // The project folder the conversation works in; empty when none. Outside data: it may choose
    // a folder for the agent only through VoduzoWorkspace::use.
    QString workspace;
    // The title was given by the user, so an automatic title never replaces it.
    bool namedByUser = false;

    bool operator==(const TerminalChat &) const = default;

    [[nodiscard]] static QString defaultTitle();
    // Now, to the whole second, as the files hold dates.
    [[nodiscard]] static QDateTime currentDate();

    // Every key always, "parentID" only when set.
    [[nodiscard]] QJsonObject toJson() const;
    // Lenient where the terminal app may leave things out: only a readable "id" and readable turns
    // are required; a missing "created" is the moment of reading.
    [[nodiscard]] static std::optional<TerminalChat> fromJson(const QJsonValue &value);
    [[nodiscard]] static std::optional<TerminalChat> fromJsonData(const QByteArray &data);

    // The number of turns the user wrote.
    [[nodiscard]] int exchanges() const;
    // The turns as the history of a model request; roles other than the three known are left out.
    [[nodiscard]] QList<ChatMessage> modelHistory() const;
    // The turns as messages to show, one per turn.
    [[nodiscard]] QList<ChatMessage> displayMessages() const;
    // The Markdown transcript.
    [[nodiscard]] QString markdown() const;
    // A copy under a new id that names this one as its parent, created now; named by the user
    // when a name is given, else titled after this one with " (branch)".
    [[nodiscard]] TerminalChat branched(const std::optional<QString> &name) const;

    // The title the first line of a text gives: at most 60 characters, else cut to 57 and "…".
    [[nodiscard]] static QString makeTitle(const QString &text);
};
