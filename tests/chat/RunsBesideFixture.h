#pragma once

#include "ChatFixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

// Side tasks and always-on rounds over a real project folder, with the agents answered by the
// scripted client; runs still in flight when a test ends are stopped and waited for.
class RunsBesideFixture : public ChatFixture
{
protected:
    RunsBesideFixture()
    {
        project = home.file(QStringLiteral("project"));
        QDir().mkpath(project);
        workspace.choose(project);
    }

    ~RunsBesideFixture() override
    {
        // The runs close their session records last; the services they use must outlive that.
        model.reset();
        testsupport::waitUntil([this] {
            const auto &tasks = session.tasks();
            return std::all_of(tasks.cbegin(), tasks.cend(),
                               [](const CodeSession::TaskRecord &task) { return task.finished.has_value(); });
        });
    }

    // The user prompt of an agent turn: its last message.
    static QString promptOf(const QJsonObject &body)
    {
        return body.value(QStringLiteral("messages")).toArray().last().toObject().value(QStringLiteral("content")).toString();
    }

    static QString systemOf(const QJsonObject &body)
    {
        return body.value(QStringLiteral("messages")).toArray().first().toObject().value(QStringLiteral("content")).toString();
    }

    // The messages of a first turn between the system prompt and the user prompt.
    static QJsonArray historyOf(const QJsonObject &body)
    {
        QJsonArray messages = body.value(QStringLiteral("messages")).toArray();
        messages.removeFirst();
        messages.removeLast();
        return messages;
    }

    static QStringList toolsOf(const QJsonObject &body)
    {
        QStringList names;
        const QJsonArray tools = body.value(QStringLiteral("tools")).toArray();
        for (const QJsonValue &tool : tools)
            names.append(tool.toObject().value(QStringLiteral("function")).toObject().value(QStringLiteral("name")).toString());
        return names;
    }

    static ScriptedModelClient::Reply writes(const QString &path, const QString &text = {})
    {
        return ScriptedModelClient::calls({{QStringLiteral("write_file"), writeCall(path)}}, text);
    }

    static QStringList contents(const QList<ChatMessage> &messages)
    {
        QStringList texts;
        for (const auto &message : messages)
            texts.append(message.content);
        return texts;
    }

    QList<ChatMessage> storedMessages(const QUuid &id)
    {
        const auto conversation = otherStore().conversation(id);
        return conversation ? conversation->messages : QList<ChatMessage>();
    }

    QString project;
};
