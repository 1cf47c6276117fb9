// The local database under the sizes of a long-lived user: one conversation of 10,000 messages
// and 10,000 conversations. Each figure stands beside the cost of one raw SQLite insert of a
// message row in the same run, on the same kind of file.
#include "store/ModelContainer.h"
#include "store/StoredConversation.h"
#include "store/StoredMessage.h"

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace Qt::StringLiterals;

namespace {
constexpr int bigCount = 10000;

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

// One append as the conversation store makes it: the next position, the row, the new time, a save.
void appendOne(ModelContext &context, const std::shared_ptr<StoredConversation> &conversation, int i)
{
    qint64 next = 0;
    const auto messages = conversation->messages();
    for (const auto &message : messages)
        next = std::max(next, message->position() + 1);
    auto message = std::make_shared<StoredMessage>(sampleMessage(i), next);
    context.insert(message);
    message->setConversation(conversation);
    conversation->setUpdatedAt(QDateTime::currentDateTimeUtc());
    context.save();
}

void AppendToLongConversation(benchmark::State &state)
{
    QTemporaryDir dir;
    fillLongConversation(storePath(dir));
    ModelContainer container(StoreConfiguration{storePath(dir)});
    ModelContext &context = container.mainContext();
    const auto conversation = context.fetch<StoredConversation>().constFirst();
    (void)conversation->messages(); // the open chat has its messages loaded
    int i = bigCount;
    for (auto _ : state)
        appendOne(context, conversation, i++);
}
BENCHMARK(AppendToLongConversation)->Unit(benchmark::kMicrosecond);

void AppendToLongConversationFromAFreshStart(benchmark::State &state)
{
    QTemporaryDir dir;
    fillLongConversation(storePath(dir));
    int i = bigCount;
    for (auto _ : state) {
        state.PauseTiming();
        ModelContainer container(StoreConfiguration{storePath(dir)});
        state.ResumeTiming();
        ModelContext &context = container.mainContext();
        appendOne(context, context.fetch<StoredConversation>().constFirst(), i++);
    }
}
BENCHMARK(AppendToLongConversationFromAFreshStart)->Unit(benchmark::kMillisecond);

void ListTenThousandConversationsNewestFirst(benchmark::State &state)
{
    QTemporaryDir dir;
    {
        ModelContainer container(StoreConfiguration{storePath(dir)});
        ModelContext &context = container.mainContext();
        const QDateTime start = QDateTime::currentDateTimeUtc();
        for (int i = 0; i < bigCount; ++i) {
            auto conversation = std::make_shared<StoredConversation>();
            conversation->setTitle(u"Conversation %1"_s.arg(i));
            conversation->setUpdatedAt(start.addSecs((i * 7919) % bigCount));
            context.insert(conversation);
        }
        context.save();
    }
    ModelContainer container(StoreConfiguration{storePath(dir)});
    ModelContext &context = container.mainContext();
    FetchDescriptor newestFirst;
    newestFirst.sortBy = {{StoredConversation::UpdatedAt, false}};
    for (auto _ : state) {
        const auto rows = context.fetch<StoredConversation>(newestFirst);
        benchmark::DoNotOptimize(rows.constFirst()->title());
        if (rows.size() != bigCount)
            state.SkipWithError("wrong count");
    }
}
BENCHMARK(ListTenThousandConversationsNewestFirst)->Unit(benchmark::kMillisecond);

// The floor: one message row inserted and committed through plain SQL, with the same settings.
void RawSqliteInsertOfAMessageRow(benchmark::State &state)
{
    QTemporaryDir dir;
    fillLongConversation(storePath(dir));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"raw"_s);
        db.setDatabaseName(storePath(dir));
        db.open();
        QSqlQuery(db).exec(u"PRAGMA journal_mode = WAL"_s);
        QSqlQuery(db).exec(u"PRAGMA synchronous = NORMAL"_s);
        QSqlQuery(db).exec(u"PRAGMA foreign_keys = ON"_s);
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
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
