#pragma once

#include "account/GoogleOAuth.h"
#include "agents/ModelClient.h"
#include "agents/VoduzoWorkspace.h"
#include "chat/ChatViewModel.h"
#include "code/CodeSession.h"
#include "code/CodeSettings.h"
#include "code/TerminalChatStore.h"
#include "code/UndoHistory.h"
#include "commands/CustomCommand.h"
#include "connectors/ConnectorRegistry.h"
#include "platform/UserDefaults.h"
#include "store/ChatStore.h"
#include "store/PersistenceController.h"
#include "sync/ChatSync.h"

#include <QFile>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>

#include <chrono>

// Before the application object: offscreen unless the caller chose a platform, and the temporary
// home in place of the real one, with Qt's test folders.
inline void useBenchHome(const QTemporaryDir &home)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("HOME", QFile::encodeName(home.path()));
    QStandardPaths::setTestModeEnabled(true);
}

// The view model's services for a window benchmark, each its own over the temporary home, with
// the database in the home and the shared model client. The terminal chats come from the caller,
// which may write chats before their store lists them.
struct ViewModelServices {
    explicit ViewModelServices(const QTemporaryDir &home)
        : defaults(home.filePath(QStringLiteral("defaults.conf")))
        , sync(auth, defaults, std::chrono::hours(1))
        , customCommands(defaults)
        , workspace(defaults)
        , undo(home.filePath(QStringLiteral("undo.json")))
        , codeSettings(defaults)
        , persistence(StoreConfiguration{home.filePath(QStringLiteral("Vantry.store"))}, std::chrono::milliseconds(20))
        , storeServices{&persistence, &auth, &sync}
    {
    }

    [[nodiscard]] ChatViewModel::Services with(TerminalChatStore &terminalChats)
    {
        return ChatViewModel::Services{
            .defaults = defaults,
            .sync = sync,
            .connectors = connectors,
            .customCommands = customCommands,
            .terminalChats = terminalChats,
            .workspace = workspace,
            .session = session,
            .undo = undo,
            .codeSettings = codeSettings,
            .client = ModelClient::shared(),
            .storeContext = nullptr,
            .storeServices = storeServices,
        };
    }

    UserDefaults defaults;
    GoogleOAuth auth;
    ChatSync sync;
    ConnectorRegistry connectors;
    CustomCommandStore customCommands;
    VoduzoWorkspace workspace;
    CodeSession session;
    UndoHistory undo;
    CodeSettings codeSettings;
    PersistenceController persistence;
    ChatStoreServices storeServices;
};
