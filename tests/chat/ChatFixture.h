#pragma once

#include "access/APIEndpoint.h"
#include "account/GoogleOAuth.h"
#include "agents/ScriptedModelClient.h"
#include "agents/VoduzoWorkspace.h"
#include "chat/ChatViewModel.h"
#include "code/CodeSession.h"
#include "code/CodeSettings.h"
#include "code/ScopedEnv.h"
#include "code/TerminalChatStore.h"
#include "code/UndoHistory.h"
#include "commands/CustomCommand.h"
#include "connectors/ConnectorRegistry.h"
#include "platform/UserDefaults.h"
#include "store/PersistenceController.h"
#include "sync/ChatSync.h"

#include "core/Async.h"
#include "core/Notifier.h"
#include "support/Await.h"
#include "support/SignedIn.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QJsonDocument>
#include <QFile>
#include <QImage>
#include <QJsonArray>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

// A chat view model over a real temporary database, user defaults, terminal-app home and undo
// history, signed in, with chat sync's pushes held back so that tests can see what was announced.
class ChatFixture : public ::testing::Test
{
protected:
    ChatFixture()
        : m_vantryHome("VANTRY_HOME", QFile::encodeName(home.file(QStringLiteral("vantry-home"))))
    {
        QDir().mkpath(home.file(QStringLiteral("vantry-home/conversations")));
        persistence = std::make_unique<PersistenceController>(StoreConfiguration{home.file(QStringLiteral("Vantry.store"))},
                                                              std::chrono::milliseconds(20));
    }

    ~ChatFixture() override
    {
        model.reset();
        persistence.reset();
    }

    // Model calls go to `modelClient`, or the scripted client; connectors are `connectorRegistry`'s,
    // or the fixture's.
    ChatViewModel::Services services(ModelClient *modelClient = nullptr, ConnectorRegistry *connectorRegistry = nullptr)
    {
        return ChatViewModel::Services{
            .defaults = defaults,
            .sync = sync,
            .connectors = connectorRegistry ? *connectorRegistry : connectors,
            .customCommands = customCommands,
            .terminalChats = terminalChats,
            .workspace = workspace,
            .session = session,
            .undo = undo,
            .codeSettings = codeSettings,
            .client = modelClient ? *modelClient : client,
            .agentStepPause = std::chrono::milliseconds(0),
            .storeContext = nullptr,
            .storeServices = ChatStoreServices{persistence.get(), &auth, &sync},
            .filePicker = filePicker,
        };
    }

    // Types a line into the composer and sends it, as the keyboard would.
    static void type(ChatViewModel &chat, const QString &text)
    {
        chat.setInputText(text);
        chat.syncTypedCommand();
        chat.sendMessage();
    }

    // A new view model, as a window opening would make it.
    ChatViewModel &make(ModelClient *modelClient = nullptr)
    {
        model.reset();
        model = std::make_unique<ChatViewModel>(services(modelClient));
        return *model;
    }

    // A store on the same database, standing in for what chat sync writes.
    ChatStore &otherStore()
    {
        if (!m_other)
            m_other = std::make_unique<ChatStore>(nullptr, false, ChatStoreServices{persistence.get(), &auth, &sync});
        return *m_other;
    }

    // Stores a conversation of the given messages and returns it.
    Conversation stored(QList<ChatMessage> messages, const QString &title = QStringLiteral("Stored"))
    {
        Conversation conversation;
        conversation.title = title;
        conversation.messages = std::move(messages);
        otherStore().save(conversation, ChatKind::Chat);
        return conversation;
    }

    // Writes a terminal app's chat file and returns the chat.
    TerminalChat terminalChat(const QString &question = QStringLiteral("hello from the terminal"))
    {
        TerminalChat chat;
        chat.id = QUuid::createUuid();
        chat.created = TerminalChat::currentDate();
        chat.updated = chat.created;
        chat.turns = {TerminalChat::Turn{QStringLiteral("user"), question, std::nullopt, chat.created, std::nullopt}};
        terminalChats.save(chat, true);
        return chat;
    }

    // A readable picture file of the given size.
    QString photoFile(int width = 40, int height = 30)
    {
        const QString path = home.file(QStringLiteral("photo-%1x%2.png").arg(width).arg(height));
        if (!QFile::exists(path)) {
            QImage image(width, height, QImage::Format_ARGB32);
            image.fill(QColor(200, 30, 30, 128));
            image.save(path);
        }
        return path;
    }

    // A file that is not a picture.
    QString textFile()
    {
        const QString path = home.file(QStringLiteral("notes.txt"));
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write("not a photo");
        return path;
    }

    // The arguments of a write_file call that writes `path`.
    static QString writeCall(const QString &path)
    {
        const QJsonObject arguments{{QStringLiteral("path"), path}, {QStringLiteral("content"), QStringLiteral("new text")}};
        return QString::fromUtf8(QJsonDocument(arguments).toJson(QJsonDocument::Compact));
    }

    // The route to a model service at `base`, as the Vantry server gives it.
    static QCoro::Task<APIEndpoint::Route> serverRoute(QString base)
    {
        co_return APIEndpoint::Route{base, QStringLiteral("id-token"), true, false};
    }

    // The body of a chat completion that answers `text`.
    static QByteArray completion(const QString &text)
    {
        const QJsonObject message{{QStringLiteral("role"), QStringLiteral("assistant")},
                                  {QStringLiteral("content"), text}};
        const QJsonArray choices{QJsonObject{{QStringLiteral("message"), message}}};
        return QJsonDocument(QJsonObject{{QStringLiteral("choices"), choices}}).toJson(QJsonDocument::Compact);
    }

    static ChatMessage said(const QString &text, MessageRole role = MessageRole::User, bool local = false)
    {
        ChatMessage message(role, text);
        message.isLocal = local;
        return message;
    }

    testsupport::TempHome home;
    ScopedEnv m_vantryHome;
    UserDefaults defaults{home.file(QStringLiteral("defaults.conf"))};
    GoogleOAuth auth{testsupport::signedIn()};
    // Pushes wait far longer than any test, so a change stays visible as a pending push.
    ChatSync sync{auth, defaults, std::chrono::hours(1)};
    ConnectorRegistry connectors;
    CustomCommandStore customCommands{defaults};
    TerminalChatStore terminalChats{defaults};
    // The private places of the system, the temporary home among them.
    PrivateFiles privateFiles{PrivateFiles::systemPlaces()};
    VoduzoWorkspace workspace{defaults, privateFiles};
    CodeSession session;
    UndoHistory undo{home.file(QStringLiteral("undo.json"))};
    CodeSettings codeSettings{defaults};
    // Answers every model call of the view model's agents, Vor and plain requests.
    ScriptedModelClient client;
    // The panels the next view model made shows; none cancels them.
    FilePicker *filePicker = nullptr;
    std::unique_ptr<PersistenceController> persistence;
    std::unique_ptr<ChatViewModel> model;

private:
    std::unique_ptr<ChatStore> m_other;
};
