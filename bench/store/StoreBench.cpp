// The conversation store under the sizes of a long-lived user: one conversation of 10,000 messages
// and 10,000 conversations. Each figure stands beside plain SQL doing the same work in the same
// run, on the same kind of file with the same settings: one message row inserted, the list of
// conversations with their message counts read, a conversation and its messages deleted.
#include "store/ChatStore.h"
#include "store/ModelContainer.h"
#include "store/PersistenceController.h"
#include "store/StoredConversation.h"
#include "store/StoredMessage.h"
#include "BenchSize.h"
#include "RatioReporter.h"

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace Qt::StringLiterals;

namespace {
const int bigCount = benchSize(10000, 50);

QString storePath(const QTemporaryDir &dir)
{
    return dir.filePath(u"Vantry.store"_s);
}

ChatMessage sampleMessage(int i)
{
    return ChatMessage(i % 2 ? MessageRole::Assistant : MessageRole::User,
                       u"Message %1 of a long conversation, about as long as a short reply."_s.arg(i));
}

// A store holding one conversation with 10,000 messages.
void fillLongConversation(const QString &path)
{
    ModelContainer container(StoreConfiguration{path});
    ModelContext &context = container.mainContext();
    auto conversation = std::make_shared<StoredConversation>();
    context.insert(conversation);
    for (int i = 0; i < bigCount; ++i) {
        auto message = std::make_shared<StoredMessage>(sampleMessage(i), i);
        context.insert(message);
        message->setConversation(conversation);
    }
    context.save();
}

// A conversation store over the store file, as the application opens it.
struct OpenStore {
    explicit OpenStore(const QString &path)
        : persistence(StoreConfiguration{path})
        , store(nullptr, false, ChatStoreServices{&persistence, nullptr, nullptr})
    {
    }
    PersistenceController persistence;
    ChatStore store;
};

QUuid onlyConversation(ChatStore &store)
{
    return store.recent(1).constFirst().id;
}

void ChatStoreAppendToLongConversation(benchmark::State &state)
{
    QTemporaryDir dir;
    fillLongConversation(storePath(dir));
    OpenStore open(storePath(dir));
    const QUuid id = onlyConversation(open.store);
    benchmark::DoNotOptimize(open.store.conversation(id)); // the open chat has its messages loaded
    int i = bigCount;
    for (auto _ : state)
        open.store.append(sampleMessage(i++), id);
}
BENCHMARK(ChatStoreAppendToLongConversation)->Unit(benchmark::kMicrosecond);

void ChatStoreAppendToLongConversationFromAFreshStart(benchmark::State &state)
{
    QTemporaryDir dir;
    fillLongConversation(storePath(dir));
    int i = bigCount;
    for (auto _ : state) {
        state.PauseTiming();
        auto open = std::make_unique<OpenStore>(storePath(dir));
        const QUuid id = onlyConversation(open->store);
        state.ResumeTiming();
        open->store.append(sampleMessage(i++), id);
        state.PauseTiming();
        open.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(ChatStoreAppendToLongConversationFromAFreshStart)->Unit(benchmark::kMillisecond);

// A store of 10,000 conversations of five messages each.
void fillManyConversations(const QString &path)
{
    {
        ModelContainer container(StoreConfiguration{path});
        ModelContext &context = container.mainContext();
        const QDateTime start = QDateTime::currentDateTimeUtc();
        for (int i = 0; i < bigCount; ++i) {
            auto conversation = std::make_shared<StoredConversation>();
            conversation->setTitle(u"Conversation %1"_s.arg(i));
            conversation->setUpdatedAt(start.addSecs((i * 7919) % bigCount));
            context.insert(conversation);
            for (int m = 0; m < 5; ++m) {
                auto message = std::make_shared<StoredMessage>(sampleMessage(m), m);
                context.insert(message);
                message->setConversation(conversation);
            }
        }
        context.save();
    }
}

// A plain SQLite connection to the store file with the application's settings.
QSqlDatabase rawDatabase(const QString &path)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"raw"_s);
    db.setDatabaseName(path);
    db.open();
    QSqlQuery(db).exec(u"PRAGMA journal_mode = WAL"_s);
    QSqlQuery(db).exec(u"PRAGMA synchronous = FULL"_s);
    QSqlQuery(db).exec(u"PRAGMA foreign_keys = ON"_s);
    return db;
}

void ChatStoreRecentOfTenThousandConversations(benchmark::State &state)
{
    QTemporaryDir dir;
    fillManyConversations(storePath(dir));
    OpenStore open(storePath(dir));
    for (auto _ : state) {
        const auto summaries = open.store.recent(bigCount);
        if (summaries.size() != bigCount || summaries.constFirst().messageCount != 5)
            state.SkipWithError("wrong list");
    }
}
BENCHMARK(ChatStoreRecentOfTenThousandConversations)->Unit(benchmark::kMillisecond);

// The yardstick: the same list by plain SQL, newest first, each with its count of messages that
// are not local notes, every row read into the same fields.
void RawSqlRecentOfTenThousandConversations(benchmark::State &state)
{
    QTemporaryDir dir;
    fillManyConversations(storePath(dir));
    {
        QSqlDatabase db = rawDatabase(storePath(dir));
        for (auto _ : state) {
            QSqlQuery query(db);
            query.setForwardOnly(true);
            query.prepare(u"SELECT c.id, c.title, c.updated_at, (SELECT count(*) FROM stored_message m "
                          "WHERE m.conversation = c.pk AND m.is_local_note IS NOT 1) "
                          "FROM stored_conversation c ORDER BY c.updated_at DESC LIMIT ?"_s);
            query.bindValue(0, bigCount);
            query.exec();
            QList<ChatStore::Summary> summaries;
            while (query.next()) {
                summaries.append({QUuid::fromString(query.value(0).toString()), query.value(1).toString(),
                                  QDateTime::fromMSecsSinceEpoch(query.value(2).toLongLong()),
                                  query.value(3).toLongLong()});
            }
            if (summaries.size() != bigCount || summaries.constFirst().messageCount != 5)
                state.SkipWithError("wrong list");
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(u"raw"_s);
}
BENCHMARK(RawSqlRecentOfTenThousandConversations)->Unit(benchmark::kMillisecond);

void DeleteConversationOfTenThousandMessages(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        fillLongConversation(storePath(dir));
        auto open = std::make_unique<OpenStore>(storePath(dir));
        const QUuid id = onlyConversation(open->store);
        benchmark::DoNotOptimize(open->store.conversation(id));
        state.ResumeTiming();
        open->store.deleteConversation(id);
        state.PauseTiming();
        open.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(DeleteConversationOfTenThousandMessages)->Unit(benchmark::kMillisecond)->Iterations(5);

// The yardstick: the conversation row deleted by plain SQL in one transaction, its messages
// going with it by the foreign key's cascade.
void RawSqlDeleteOfTheSameConversation(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        fillLongConversation(storePath(dir));
        {
            QSqlDatabase db = rawDatabase(storePath(dir));
            QSqlQuery pick(db);
            pick.exec(u"SELECT id FROM stored_conversation"_s);
            pick.next();
            const QString id = pick.value(0).toString();
            pick.finish();
            state.ResumeTiming();
            QSqlQuery(db).exec(u"BEGIN IMMEDIATE"_s);
            QSqlQuery remove(db);
            remove.prepare(u"DELETE FROM stored_conversation WHERE id = ?"_s);
            remove.bindValue(0, id);
            remove.exec();
            QSqlQuery(db).exec(u"COMMIT"_s);
            state.PauseTiming();
            db.close();
        }
        QSqlDatabase::removeDatabase(u"raw"_s);
        state.ResumeTiming();
    }
}
BENCHMARK(RawSqlDeleteOfTheSameConversation)->Unit(benchmark::kMillisecond)->Iterations(5);

// The floor: one message row inserted and committed through plain SQL, with the same settings.
void RawSqliteInsertOfAMessageRow(benchmark::State &state)
{
    QTemporaryDir dir;
    fillLongConversation(storePath(dir));
    {
        QSqlDatabase db = rawDatabase(storePath(dir));
        QSqlQuery insert(db);
        insert.prepare(u"INSERT INTO stored_message (id, role_raw, content, position, created_at, conversation) "
                       "VALUES (?, 'user', ?, ?, ?, 1)"_s);
        int i = bigCount;
        for (auto _ : state) {
            QSqlQuery(db).exec(u"BEGIN IMMEDIATE"_s);
            insert.bindValue(0, QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
            insert.bindValue(1, sampleMessage(i).content);
            insert.bindValue(2, i);
            insert.bindValue(3, QDateTime::currentMSecsSinceEpoch());
            insert.exec();
            QSqlQuery(db).exec(u"COMMIT"_s);
            ++i;
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(u"raw"_s);
}
BENCHMARK(RawSqliteInsertOfAMessageRow)->Unit(benchmark::kMicrosecond);
} // namespace

int main(int argc, char **argv)
{
    // The store looks for a legacy history file in Application Support: keep it away from the real home.
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_DATA_HOME", (home.path() + u"/data"_s).toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + u"/config"_s).toLocal8Bit());
    QCoreApplication app(argc, argv);
    return runWithRatios(argc, argv,
                         {{"append to a long conversation", "ChatStoreAppendToLongConversation",
                           "RawSqliteInsertOfAMessageRow", "one raw insert"},
                          {"recent, 10,000 conversations", "ChatStoreRecentOfTenThousandConversations",
                           "RawSqlRecentOfTenThousandConversations", "plain SQL"},
                          {"delete a 10,000-message conversation", "DeleteConversationOfTenThousandMessages",
                           "RawSqlDeleteOfTheSameConversation", "plain SQL, cascade"}});
}
