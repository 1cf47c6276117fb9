/*
 * Gives each test its own set of services around one tool executor, and turns a tool call into a
 * plain string to compare. run builds compact JSON from an object, runText takes the argument text
 * as written, and runOffered also chooses which tools the step offers; the first two end in the
 * third. That one waits for the executor's task and fails the test when the task fails. The
 * workspace has no folder until chooseProject is called.
 */
#pragma once

#include "FileTree.h"

#include "agents/LocalToolExecutor.h"
#include "agents/VoduzoWorkspace.h"
#include "code/UndoHistory.h"
#include "connectors/ConnectorRegistry.h"
#include "platform/UserDefaults.h"
#include "support/Await.h"
#include "support/FakeServer.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>

#include <gtest/gtest.h>

#include <memory>

inline QCoro::Task<APIEndpoint::Route> routeTo(QString base)
{
    co_return APIEndpoint::Route{base, QStringLiteral("id-token"), true, false};
}

// An executor over a workspace kept in a temporary tree ("proj" is the Voduzo folder once chosen,
// "home" the user's home), an undo history in memory and connectors on a fake server.
class ExecutorFixture : public ::testing::Test
{
protected:
    ExecutorFixture()
    {
        files.folder(QStringLiteral("proj"));
        files.folder(QStringLiteral("home"));
        defaults = std::make_unique<UserDefaults>(files.path(QStringLiteral("defaults.conf")));
        workspace = std::make_unique<VoduzoWorkspace>(*defaults, privateFiles);
        rebuild();
    }
    // The confirmation hook is static, so one installed by a test would outlive its fixture and
    // answer the calls of the next test.
    ~ExecutorFixture() override { LocalToolExecutor::setOnConfirmationRequired({}); }

    // A new executor over the fixture's services (after changing `registered` or `limits`).
    void rebuild()
    {
        executor = std::make_unique<LocalToolExecutor>(LocalToolExecutor::Services{
            *workspace, connectors, undo, *defaults, privateFiles, registered, limits});
    }

    void chooseProject() { workspace->choose(files.path(QStringLiteral("proj"))); }

    // Runs a call offered on its step and returns its result.
    QString run(const QString &tool, const QJsonObject &arguments, CancellationToken token = {})
    {
        return runText(tool, QString::fromUtf8(QJsonDocument(arguments).toJson(QJsonDocument::Compact)), token);
    }
    QString runText(const QString &tool, const QString &arguments, CancellationToken token = {})
    {
        // Offers just the tool being called, so a result does not depend on other tools.
        return runOffered(tool, arguments, {tool}, std::move(token));
    }
    QString runOffered(const QString &tool, const QString &arguments, QSet<QString> offered,
                       CancellationToken token = {})
    {
        AIToolCall call{QStringLiteral("call_1"), QStringLiteral("function"), {tool, arguments}};
        auto done = testsupport::awaitTask(executor->execute(call, std::move(offered), std::move(token)));
        EXPECT_TRUE(done.ok()) << done.errorText().toStdString();
        return done.value.value_or(QString());
    }

    // The order of the members matters: privateFiles takes paths from files, and connectors takes
    // network and the address of server, so these come first. Destruction runs backwards, so the
    // executor goes before the services it was given.
    FileTree files;
    PrivateFiles privateFiles{{files.path(QStringLiteral("home")), files.path(QStringLiteral("home/.vantry")),
                               QStringLiteral("app.vantry.Vantry"), QString(), QString(), {}, QString()}};
    AIToolRegistry::ToolList registered;
    ScriptRunner::Limits limits;
    testsupport::FakeServer server;
    QNetworkAccessManager network;
    ConnectorRegistry connectors{network, server.baseUrl().toString(),
                                 [base = server.baseUrl().toString()] { return routeTo(base); }};
    UndoHistory undo{QString()};
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<VoduzoWorkspace> workspace;
    std::unique_ptr<LocalToolExecutor> executor;
};
