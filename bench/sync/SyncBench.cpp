// Chat sync's local work at the sizes the server allows: the upload form of a chat at the message
// limit with long texts, beside one plain JSON encoding of the same chat; the cut of a long text
// inside a long character; and the candidates of a large store where few chats changed, beside a
// bare SQL fetch of the same rows.
#include "sync/ChatStoreSync.h"
#include "store/ModelContainer.h"
#include "store/PersistenceController.h"
#include "store/StoredConversation.h"
#include "store/StoredMessage.h"

#include "BenchHome.h"
#include "BenchSize.h"
#include "RatioReporter.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace Qt::StringLiterals;

namespace {
// 2,000 messages of 20,000 characters: about 40 MB, so the size cap cuts it to 1 MB.
ChatSyncFormat::ChatDraft longDraft()
{
    ChatSyncFormat::ChatDraft draft{u"chat-benchmark"_s, u"Long"_s, u"mac"_s, 1, 2, {}};
    for (int i = 0; i < benchSize(2000, 20); ++i) {
        const QString text = QString(benchSize(20'000, 200), QChar(u'a' + i % 26));
        draft.turns.append(LocalTurn{u"message-%1"_s.arg(i), i % 2 ? u"assistant"_s : u"user"_s, text, i,
                                     std::nullopt, false, false});
    }
    return draft;
}

void UploadFormOfTwoThousandLongMessages(benchmark::State &state)
{
    const auto draft = longDraft();
    for (auto _ : state)
        benchmark::DoNotOptimize(ChatSyncFormat::chat(draft));
}
BENCHMARK(UploadFormOfTwoThousandLongMessages)->Unit(benchmark::kMillisecond);

void OneJsonEncodingOfTheSameChat(benchmark::State &state)
{
    const auto draft = longDraft();
    SyncedChat chat{draft.id, draft.title, draft.source, 1, 2, {}, std::nullopt};
    for (const LocalTurn &turn : draft.turns)
        chat.messages.append(SyncedMessage{turn.key, turn.role, turn.text, turn.at, std::nullopt});
    for (auto _ : state)
        benchmark::DoNotOptimize(QJsonDocument(chat.toJson()).toJson(QJsonDocument::Compact));
}
BENCHMARK(OneJsonEncodingOfTheSameChat)->Unit(benchmark::kMillisecond);

// Texts past the server's limit whose cut falls inside a long character: 16,000 combining marks
// on one letter at the limit, and one character of 200,101 units.
void CutOfALongTextInsideALongCharacter(benchmark::State &state)
{
    const qsizetype limit = benchSize(200'000, 2000);
    const qsizetype marks = benchSize(16'000, 160);
    const QString text = state.range(0) ? u"e"_s + QString(limit + 100, QChar(0x0301))
                                        : QString(limit - marks / 2, u'a') + u"e"_s + QString(marks, QChar(0x0301));
    for (auto _ : state)
        benchmark::DoNotOptimize(ChatSyncFormat::prefix(text, limit - 1));
}
BENCHMARK(CutOfALongTextInsideALongCharacter)->ArgName("oneCharacter")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

const int conversationCount = benchSize(10'000, 40);
constexpr int changedCount = 10;

// 10,000 synced chats of four messages; the first 10 changed since their sync.
void fillStore(const QString &path)
{
    ModelContainer container(StoreConfiguration{path});
    ModelContext &context = container.mainContext();
    const QDateTime synced = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < conversationCount; ++i) {
        auto conversation = std::make_shared<StoredConversation>(QUuid::createUuid(), u"Chat %1"_s.arg(i), synced,
                                                                 i < changedCount ? synced.addSecs(1) : synced);
        conversation->setKindRaw(u"chat"_s);
        conversation->setSyncAccount(u"user-1"_s);
        conversation->setSyncedAt(synced);
        context.insert(conversation);
        for (int m = 0; m < 4; ++m) {
            auto message = std::make_shared<StoredMessage>(
                ChatMessage(m % 2 ? MessageRole::Assistant : MessageRole::User, u"Turn %1 of chat %2"_s.arg(m).arg(i)), m);
            context.insert(message);
            message->setConversation(conversation);
        }
    }
    context.save();
}

void SyncCandidatesOfTenThousandChatsTenChanged(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"Vantry.store"_s);
    fillStore(path);
    PersistenceController persistence(StoreConfiguration{path});
    ChatStore store(nullptr, false, ChatStoreServices{&persistence, nullptr, nullptr});
    for (auto _ : state) {
        const auto candidates = store.changedSyncCandidates();
        if (std::count_if(candidates.begin(), candidates.end(), [](const auto &c) { return c.state.syncable; })
            != changedCount)
            state.SkipWithError("wrong number of changed chats");
    }
}
BENCHMARK(SyncCandidatesOfTenThousandChatsTenChanged)->Unit(benchmark::kMillisecond);

void BareSqlFetchOfTheSameRows(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"Vantry.store"_s);
    fillStore(path);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"raw"_s);
        db.setDatabaseName(path);
        db.open();
        for (auto _ : state) {
            QSqlQuery query(db);
            query.setForwardOnly(true);
            query.exec(u"SELECT id, sync_id, sync_account, updated_at, synced_at, kind_raw FROM stored_conversation"_s);
            int rows = 0;
            while (query.next())
                ++rows;
            benchmark::DoNotOptimize(rows);
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(u"raw"_s);
}
BENCHMARK(BareSqlFetchOfTheSameRows)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    useHome(home);
    QCoreApplication app(argc, argv);
    return runWithRatios(argc, argv,
                         {{"upload form of a long chat", "UploadFormOfTwoThousandLongMessages",
                           "OneJsonEncodingOfTheSameChat", "one JSON encoding"},
                          {"the push's list, 10,000 chats", "SyncCandidatesOfTenThousandChatsTenChanged",
                           "BareSqlFetchOfTheSameRows", "bare SQL fetch"}});
}
