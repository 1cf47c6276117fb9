#pragma once

#include "FileTree.h"

#include "agents/LocalToolExecutor.h"
#include "agents/VoduzoWorkspace.h"
#include "platform/UserDefaults.h"
#include "support/Await.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <memory>

// An executor over a workspace kept in a temporary tree; "proj" is the Voduzo folder once chosen.
class ExecutorFixture : public ::testing::Test
{
protected:
    ExecutorFixture()
    {
        files.folder(QStringLiteral("proj"));
        defaults = std::make_unique<UserDefaults>(files.path(QStringLiteral("defaults.conf")));
        workspace = std::make_unique<VoduzoWorkspace>(*defaults, privateFiles);
        executor = std::make_unique<LocalToolExecutor>(*workspace, registered);
    }

    void chooseProject() { workspace->choose(files.path(QStringLiteral("proj"))); }

    // Runs a call offered on its step and returns its result.
    QString run(const QString &tool, const QJsonObject &arguments, CancellationToken token = {})
    {
        return runText(tool, QString::fromUtf8(QJsonDocument(arguments).toJson(QJsonDocument::Compact)), token);
    }
    QString runText(const QString &tool, const QString &arguments, CancellationToken token = {})
    {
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

    FileTree files;
    PrivateFiles privateFiles{{files.path(QStringLiteral("home")), files.path(QStringLiteral("home/.vantry")), QStringLiteral("app.vantry.Vantry"),
                               QString(), QString(), {}}};
    AIToolRegistry::ToolList registered;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<VoduzoWorkspace> workspace;
    std::unique_ptr<LocalToolExecutor> executor;
};
