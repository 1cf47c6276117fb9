// A first sync round of a new device: 1,000 chats of 50 turns on the in-process stand-in, pulled
// into an empty store on disk. Prints the round's time and the longest the main thread went
// without running a 16 ms timer, beside plain GETs of the same chats with no store work and raw
// SQL storing the same rows, a change-list page to a transaction, as durably as the store does.
#include "StandinServer.h"

#include "platform/LocalServerTrust.h"
#include "account/GoogleOAuth.h"
#include "platform/UserDefaults.h"
#include "sync/ChatStoreSync.h"
#include "core/Uuid.h"
#include "store/ModelContainer.h"
#include "store/PersistenceController.h"
#include "sync/ChatSync.h"

#include "BenchHome.h"
#include "BenchSize.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTextStream>
#include <QTimer>

#include <QDir>
#include <QFile>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {
// At 1,000 chats of 50 turns the round stores 50,000 messages. The seeding, the plain GETs and the
// raw inserts loop over these same counts, so their figures stay comparable when the sizes change.
const int chatCount = benchSize(1000, 10);
const int turnCount = benchSize(50, 4);
constexpr int pageSize = 100;

// The longest gap between two ticks of a 16 ms timer while it runs.
class StallMeter
{
public:
    // The ticks come from the event loop of the thread that makes the meter, so a gap is the
    // interval itself plus whatever kept the loop from turning: an idle loop reads about 16, a
    // block of 200 ms about 200. A stall still going on when longest() is read is not counted yet.
    StallMeter()
    {
        m_timer.setInterval(16);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            // restart() returns the time since the last tick and begins the next gap in one step,
            // so no time is lost between two gaps.
            m_longest = std::max(m_longest, m_since.restart());
        });
        m_since.start();
        m_timer.start();
    }
    [[nodiscard]] qint64 longest() const { return m_longest; }

private:
    QTimer m_timer;
    QElapsedTimer m_since;
    qint64 m_longest = 0;
};

// CPU time each thread of this process has used so far, in ms, by thread id: on a shared machine
// a steadier reading than the time on the clock.
QHash<QString, qint64> threadCpuMs()
{
    QHash<QString, qint64> times;
    const long ticks = ::sysconf(_SC_CLK_TCK);
    const QStringList threads = QDir(u"/proc/self/task"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &thread : threads) {
        QFile stat(u"/proc/self/task/%1/stat"_s.arg(thread));
        // A thread may end between the listing and this open; it is then left out of the result.
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // Fields after the command's closing parenthesis; utime and stime are the 12th and 13th.
        const QByteArray line = stat.readAll();
        // The command name may itself hold spaces and parentheses, so the split starts after the
        // last one. At 100 clock ticks a second, 37 and 5 ticks give 42 * 1000 / 100 = 420 ms.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 12)
            times.insert(thread, (fields[11].toLongLong() + fields[12].toLongLong()) * 1000 / ticks);
    }
    return times;
}

// The seeded chats and the raw inserts both take their text from here, which keeps the stored
// texts equal. Chat 3, turn 7 gives "Turn 7 of chat 3".
QString turnText(int chat, int turn)
{
    return u"Turn %1 of chat %2, about as long as a short reply in a chat."_s.arg(turn).arg(chat);
}

void seed(StandinServer &server)
{
    const QString account = QString::fromLatin1(StandinServer::googleUser);
    for (int c = 0; c < chatCount; ++c) {
        QJsonArray messages;
        for (int t = 0; t < turnCount; ++t) {
            messages.append(QJsonObject{{u"id"_s, u"chat-%1-turn-%2"_s.arg(c).arg(t)},
                                        {u"role"_s, t % 2 ? u"assistant"_s : u"user"_s},
                                        {u"text"_s, turnText(c, t)},
                                        {u"at"_s, qint64(1'700'000'000'000) + t}});
        }
        // Each chat is updated one millisecond after the one before it, so no two share an update
        // time; the raw inserts use the same sum.
        server.seedSyncedChat(account, {{u"id"_s, u"bench-chat-%1"_s.arg(c)},
                                        {u"title"_s, u"Chat %1"_s.arg(c)},
                                        {u"source"_s, u"web"_s},
                                        {u"createdAt"_s, qint64(1'700'000'000'000)},
                                        {u"updatedAt"_s, qint64(1'700'000'001'000) + c},
                                        {u"messages"_s, messages}});
    }
}
// The rows the round stores, written straight through SQL into a store of the same schema, one
// transaction per change-list page, with the store's journal and flush settings.
qint64 rawSqlStoring(const QString &path)
{
    { ModelContainer schema(StoreConfiguration{path}); }
    // Declared outside the block so that the connection and its queries are gone before
    // removeDatabase(), which Qt wants called when nothing uses the connection any more.
    qint64 ms = 0;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"raw"_s);
        db.setDatabaseName(path);
        db.open();
        // SQLite holds these two settings per connection, not in the file, so they are set here
        // again. foreign_keys has no effect inside a transaction and must come before the first
        // BEGIN.
        QSqlQuery(db).exec(u"PRAGMA synchronous = FULL"_s);
        QSqlQuery(db).exec(u"PRAGMA foreign_keys = ON"_s);
        QElapsedTimer elapsed;
        elapsed.start();
        QSqlQuery chat(db);
        // Both statements are prepared once and run many times. After each exec() binding starts
        // again at the first placeholder, so the values below must keep the order of the columns.
        chat.prepare(u"INSERT INTO stored_conversation (id, title, created_at, updated_at, kind_raw, sync_account, "
                     "sync_id, sync_source, synced_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"_s);
        QSqlQuery message(db);
        message.prepare(u"INSERT INTO stored_message (id, role_raw, content, position, created_at, sync_id, "
                        "conversation) VALUES (?, ?, ?, ?, ?, ?, ?)"_s);
        for (int c = 0; c < chatCount; ++c) {
            if (c % pageSize == 0)
                QSqlQuery(db).exec(u"BEGIN IMMEDIATE"_s);
            const QString id = u"bench-chat-%1"_s.arg(c);
            chat.addBindValue(uuidText(QUuid::createUuid()));
            chat.addBindValue(u"Chat %1"_s.arg(c));
            chat.addBindValue(qint64(1'700'000'000'000));
            chat.addBindValue(qint64(1'700'000'001'000) + c);
            chat.addBindValue(u"chat"_s);
            chat.addBindValue(QString::fromLatin1(StandinServer::googleUser));
            chat.addBindValue(id);
            chat.addBindValue(u"web"_s);
            chat.addBindValue(qint64(1'700'000'001'000) + c);
            if (!chat.exec())
                qFatal("raw insert: %s", qPrintable(chat.lastError().text()));
            // The messages point at their chat by this row number, so the chat has to go in before
            // its turns.
            const qint64 key = chat.lastInsertId().toLongLong();
            for (int t = 0; t < turnCount; ++t) {
                message.addBindValue(uuidText(QUuid::createUuid()));
                message.addBindValue(t % 2 ? u"assistant"_s : u"user"_s);
                message.addBindValue(turnText(c, t));
                message.addBindValue(t);
                message.addBindValue(qint64(1'700'000'000'000) + t);
                message.addBindValue(u"chat-%1-turn-%2"_s.arg(c).arg(t));
                message.addBindValue(key);
                if (!message.exec())
                    qFatal("raw insert: %s", qPrintable(message.lastError().text()));
            }
            // The second test closes a short last page: 250 chats would commit after chats 99, 199
            // and 249.
            if (c % pageSize == pageSize - 1 || c == chatCount - 1)
                QSqlQuery(db).exec(u"COMMIT"_s);
        }
        // Read after the last COMMIT, so the flush to disk is part of the figure, while making the
        // schema and opening the file are not.
        ms = elapsed.elapsed();
        chat.finish();
        message.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(u"raw"_s);
    return ms;
}
} // namespace

int main(int argc, char **argv)
{
    // Made first and so destroyed last, after the stores that keep their files in it.
    QTemporaryDir home;
    useHome(home);
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);

    StandinServer server(StandinServer::Options{});
    server.setSyncPageSize(pageSize);
    server.listen();
    QTemporaryFile pem;
    pem.open();
    pem.write(server.certificate().toPem());
    // The certificate is handed on by file name, so its bytes must leave the write buffer first.
    // The file is deleted with `pem`, which therefore lives to the end of main().
    pem.flush();
    LocalServerTrust::install(server.baseUrl().toString(), pem.fileName());
    seed(server);

    GoogleSession session;
    session.accessToken = u"access"_s;
    session.idToken = server.googleIdToken();
    session.userID = QString::fromLatin1(StandinServer::googleUser);
    session.expiresAt = QDateTime::currentDateTimeUtc().addSecs(3000);
    GoogleOAuth signIn(session);
    QNetworkAccessManager network;

    // Plain GETs of every chat, one after another, nothing stored: the yardstick.
    qint64 plainMs = 0;
    {
        StallMeter stalls;
        QElapsedTimer elapsed;
        elapsed.start();
        qint64 bytes = 0;
        for (int c = 0; c < chatCount; ++c) {
            QNetworkRequest request(QUrl(server.baseUrl().toString() + u"/chats/bench-chat-%1"_s.arg(c)));
            request.setRawHeader("Authorization", "Bearer " + session.idToken->toUtf8());
            request.setRawHeader("Content-Type", "application/json");
            request.setRawHeader("X-Vantry-Client", "mac-direct");
            QNetworkReply *reply = network.get(request);
            // The reply finishes from within the event loop, so connecting after get() does not
            // miss the signal. Waiting here keeps one request in flight at a time and lets the
            // meter's timer run.
            QEventLoop loop;
            QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
            loop.exec();
            bytes += reply->readAll().size();
            reply->deleteLater();
        }
        plainMs = elapsed.elapsed();
        out << "Plain GETs of " << chatCount << " chats: " << elapsed.elapsed() << " ms, " << bytes / 1024
            << " KiB, longest stall " << stalls.longest() << " ms" << Qt::endl;
    }

    // Goes into a file of its own, so the round below still starts with an empty store.
    const qint64 rawMs = rawSqlStoring(home.filePath(u"Raw.store"_s));
    out << "Raw SQL storing the same rows: " << rawMs << " ms" << Qt::endl;

    PersistenceController persistence(StoreConfiguration{home.filePath(u"Vantry.store"_s)});
    ChatStore store(nullptr, false, ChatStoreServices{&persistence, nullptr, nullptr});
    UserDefaults defaults(home.filePath(u"defaults.conf"_s));
    ChatSync sync(signIn, defaults);
    sync.setServer({server.baseUrl().toString(), &signIn, &network});
    sync.setStore(&store);
    // Read once the store is open and the sync is set up, so that neither counts as CPU time of
    // the round.
    const QHash<QString, qint64> cpuBefore = threadCpuMs();
    StallMeter stalls;
    QElapsedTimer elapsed;
    elapsed.start();
    sync.syncNow();
    QEventLoop loop;
    QTimer poll;
    // The end of the round is polled for, so it is noticed up to about 5 ms late. Were no round
    // running, the first tick would end the loop, and the count of stored chats printed below
    // would show it.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!sync.isSyncing())
            loop.quit();
    });
    poll.start(5);
    loop.exec();
    out << "First round of " << chatCount << " chats of " << turnCount << " turns: " << elapsed.elapsed()
        << " ms, longest stall " << stalls.longest() << " ms, " << store.syncCandidates().size() << " chats stored"
        << Qt::endl;
    const QHash<QString, qint64> cpuAfter = threadCpuMs();
    // On Linux the first thread's id is the process id, which makes it the key of the main thread.
    const QString mainThread = QString::number(::getpid());
    qint64 otherMs = 0;
    for (auto it = cpuAfter.cbegin(); it != cpuAfter.cend(); ++it) {
        // A thread started during the round has no earlier entry, so value() gives 0 and its whole
        // time counts. One that ended before the second reading is not in the sum.
        if (it.key() != mainThread)
            otherMs += it.value() - cpuBefore.value(it.key());
    }
    out << "CPU during the round: main thread " << cpuAfter.value(mainThread) - cpuBefore.value(mainThread)
        << " ms, other threads " << otherMs << " ms" << Qt::endl;
    out << "ratio (first round / plain GETs): " << double(elapsed.elapsed()) / double(std::max<qint64>(1, plainMs))
        << "x" << Qt::endl;
    // The raw SQL is added to the GETs because a round does both kinds of work: 3,000 ms against
    // 1,500 + 500 ms reads 1.5x. The floor of 1 keeps a tiny run from dividing by zero.
    out << "ratio (first round / plain GETs + raw SQL): "
        << double(elapsed.elapsed()) / double(std::max<qint64>(1, plainMs + rawMs)) << "x" << Qt::endl;
    return 0;
}
