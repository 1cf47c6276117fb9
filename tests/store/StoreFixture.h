#pragma once

#include "store/ModelContainer.h"
#include "store/StoredConversation.h"
#include "store/StoredMessage.h"

#include "support/TestEnvironment.h"

#include "SideConnection.h"

#include <QSqlDatabase>
#include <QSqlQuery>

#include <gtest/gtest.h>

#include <memory>

// A real store file in a temporary home, and a second connection to it that stands in for
// another process.
class StoreFixture : public ::testing::Test
{
protected:
    StoreFixture()
        : path(home.file(QStringLiteral("Vantry.store")))
    {
        reopen();
    }

    ~StoreFixture() override
    {
        container.reset();
        closeOther();
    }

    ModelContext &context() { return container->mainContext(); }

    // A fresh container on the same file, as the next start of the application would open it.
    void reopen()
    {
        container.reset();
        container = std::make_unique<ModelContainer>(StoreConfiguration{path});
    }

    // A plain connection to the database, outside every context.
    QSqlDatabase other() { return side.database(); }
    void sql(const QString &statement) { side.sql(statement); }
    qint64 count(const QString &table) { return side.count(table); }
    void closeOther() { side.close(); }

    std::shared_ptr<StoredConversation> insertConversation(const QString &title = QStringLiteral("Chat"))
    {
        auto conversation = std::make_shared<StoredConversation>();
        conversation->setTitle(title);
        context().insert(conversation);
        return conversation;
    }

    std::shared_ptr<StoredMessage> insertMessage(const std::shared_ptr<StoredConversation> &conversation,
                                                 const QString &content, qint64 position)
    {
        auto message = std::make_shared<StoredMessage>(ChatMessage(MessageRole::User, content), position);
        context().insert(message);
        message->setConversation(conversation);
        return message;
    }

    testsupport::TempHome home;
    QString path;
    std::unique_ptr<ModelContainer> container;
    SideConnection side{path, QStringLiteral("other-process"), true};
};
