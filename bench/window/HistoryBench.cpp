// The history column's model over 10,000 stored conversations and 1,000 terminal app chats in
// Code mode: the time of a rebuild with nothing changed, with one conversation moved to the top,
// and of the switch into Code mode that merges the terminal chats, each the mean of several runs.
// The first fill stands beside a plain SQL fetch of the same rows (the floor of any list of them),
// one save beside the 2 ms a save may cost the window.
#include "ViewModelServices.h"

#include "code/TerminalChatFiles.h"
#include "store/StoredConversation.h"
#include "window/HistoryModel.h"
#include "BenchSize.h"
#include "Clocks.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <memory>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {
const int conversationCount = benchSize(10000, 50);
const int terminalCount = benchSize(1000, 10);
const int runs = benchSize(10, 1);

void report(const char *what, double milliseconds)
{
    std::printf("%-52s %9.2f ms\n", what, milliseconds);
}

void reportAgainst(const char *what, double milliseconds, double reference, const char *referenceName)
{
    std::printf("%-52s %9.2f ms  reference %9.2f ms (%s)  ratio %6.2fx\n", what, milliseconds, reference,
                referenceName, reference > 0 ? milliseconds / reference : 0.0);
}

// The stored rows the column lists, by plain SQL: newest first, with the fields a row shows.
double rawFetchMs(const QString &path)
{
    double elapsed = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"raw"_s);
        db.setDatabaseName(path);
        db.open();
        QElapsedTimer timer;
        timer.start();
        QSqlQuery query(db);
        query.setForwardOnly(true);
        query.exec(u"SELECT id, title, updated_at, sync_account FROM stored_conversation ORDER BY updated_at DESC"_s);
        QList<HistoryModel::Stored> rows;
        while (query.next()) {
            rows.append({QUuid::fromString(query.value(0).toString()), query.value(1).toString(),
                         QDateTime::fromMSecsSinceEpoch(query.value(2).toLongLong()),
                         query.value(3).isNull() ? std::nullopt : std::optional(query.value(3).toString())});
        }
        if (rows.size() == conversationCount)
            elapsed = ms(timer);
        query.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(u"raw"_s);
    return elapsed;
}
} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    useBenchHome(home);
    const QString vantryHome = home.filePath(u"vantry-home"_s);
    QDir().mkpath(vantryHome + u"/conversations"_s);
    qputenv("VANTRY_HOME", QFile::encodeName(vantryHome));
    QGuiApplication app(argc, argv);

    ViewModelServices services(home);

    // The conversations, a minute apart.
    const QDateTime now = QDateTime::currentDateTime();
    ChatStore filler(nullptr, false, services.storeServices);
    for (int i = 0; i < conversationCount; ++i) {
        auto conversation = std::make_shared<StoredConversation>(QUuid::createUuid(), u"Conversation %1"_s.arg(i),
                                                                 now.addSecs(-60 * i), now.addSecs(-60 * i));
        filler.context().insert(conversation);
    }
    filler.saveContext();
    // The terminal chats, between them.
    for (int i = 0; i < terminalCount; ++i) {
        TerminalChat chat;
        chat.id = QUuid::createUuid();
        chat.title = u"Terminal chat %1"_s.arg(i);
        chat.created = now.addSecs(-600 * i - 30);
        chat.updated = chat.created;
        chat.workspace = home.filePath(u"projects/app%1"_s.arg(i % 7));
        chat.turns = {TerminalChat::Turn{u"user"_s, u"hello"_s, std::nullopt, chat.created, std::nullopt}};
        TerminalChatFiles::write(chat, vantryHome + u"/conversations"_s, true);
    }
    TerminalChatStore terminalChats(services.defaults);
    QElapsedTimer listing;
    listing.start();
    while (terminalChats.entries().size() < terminalCount && listing.elapsed() < 60000)
        app.processEvents();
    if (terminalChats.entries().size() < terminalCount) {
        std::fprintf(stderr, "the terminal chats were not listed\n");
        return 1;
    }

    ChatViewModel viewModel(services.with(terminalChats));

    std::printf("History model, %d conversations and %d terminal chats, mean of %d runs\n", conversationCount,
                terminalCount, runs);
    double raw = 0;
    for (int run = 0; run < runs; ++run)
        raw += rawFetchMs(home.filePath(u"Vantry.store"_s));
    // The model's own share of a save: from the save's first signal to its last, which the model
    // hears between the two, to the end of its work.
    ModelContext &context = viewModel.store().context();
    QElapsedTimer followClock;
    double followMs = 0;
    QObject::connect(&context, &ModelContext::conversationsSaved, &context, [&followClock] { followClock.start(); });
    QElapsedTimer timer;
    timer.start();
    HistoryModel history(viewModel, services.sync, terminalChats);
    QObject::connect(&context, &ModelContext::didSave, &context, [&] { followMs += ms(followClock); });
    reportAgainst("first fill (chat mode)", ms(timer), raw / runs, "plain SQL fetch of the rows");

    double toCode = 0;
    double toChat = 0;
    for (int run = 0; run < runs; ++run) {
        timer.restart();
        viewModel.setMode(AppMode::Code);
        toCode += ms(timer);
        timer.restart();
        viewModel.setMode(AppMode::Chat);
        toChat += ms(timer);
    }
    report("switch into Code mode (terminal chats merged)", toCode / runs);
    report("switch out of Code mode", toChat / runs);

    viewModel.setMode(AppMode::Code);
    if (history.count() != conversationCount + terminalCount) {
        std::fprintf(stderr, "expected %d rows, got %d\n", conversationCount + terminalCount, history.count());
        return 1;
    }
    double same = 0;
    for (int run = 0; run < runs; ++run) {
        timer.restart();
        history.rebuild();
        same += ms(timer);
    }
    report("rebuild in Code mode, nothing changed", same / runs);

    // The oldest conversation saved again: one row moves to the top.
    double moved = 0;
    followMs = 0;
    FetchDescriptor oldest;
    oldest.sortBy = {{StoredConversation::UpdatedAt, true}};
    oldest.limit = 1;
    for (int run = 0; run < runs; ++run) {
        const auto conversation = filler.context().fetch<StoredConversation>(oldest).constFirst();
        conversation->setUpdatedAt(QDateTime::currentDateTime().addSecs(run + 1));
        timer.restart();
        filler.saveContext();
        moved += ms(timer);
    }
    report("one conversation saved and moved to the top", moved / runs);
    reportAgainst("  of which the history column's share", followMs / runs, 2.0, "the goal");
    return 0;
}
