// A first sync round of a new device: 1,000 chats of 50 turns on the in-process stand-in, pulled
// into an empty store on disk. Prints the round's time and the longest the main thread went
// without running a 16 ms timer, beside plain GETs of the same chats with no store work.
#include "StandinServer.h"

#include "platform/LocalServerTrust.h"
#include "account/GoogleOAuth.h"
#include "platform/UserDefaults.h"
#include "sync/ChatStoreSync.h"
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
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTextStream>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {
const int chatCount = benchSize(1000, 10);
const int turnCount = benchSize(50, 4);

// The longest gap between two ticks of a 16 ms timer while it runs.
class StallMeter
{
public:
    StallMeter()
    {
        m_timer.setInterval(16);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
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

void seed(StandinServer &server)
{
    const QString account = QString::fromLatin1(StandinServer::googleUser);
    for (int c = 0; c < chatCount; ++c) {
        QJsonArray messages;
        for (int t = 0; t < turnCount; ++t) {
            messages.append(QJsonObject{{u"id"_s, u"chat-%1-turn-%2"_s.arg(c).arg(t)},
                                        {u"role"_s, t % 2 ? u"assistant"_s : u"user"_s},
                                        {u"text"_s, u"Turn %1 of chat %2, about as long as a short reply in a chat."_s.arg(t).arg(c)},
                                        {u"at"_s, qint64(1'700'000'000'000) + t}});
        }
        server.seedSyncedChat(account, {{u"id"_s, u"bench-chat-%1"_s.arg(c)},
                                        {u"title"_s, u"Chat %1"_s.arg(c)},
                                        {u"source"_s, u"web"_s},
                                        {u"createdAt"_s, qint64(1'700'000'000'000)},
                                        {u"updatedAt"_s, qint64(1'700'000'001'000) + c},
                                        {u"messages"_s, messages}});
    }
}
} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    useHome(home);
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);

    StandinServer server(StandinServer::Options{});
    server.setSyncPageSize(100);
    server.listen();
    QTemporaryFile pem;
    pem.open();
    pem.write(server.certificate().toPem());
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

    PersistenceController persistence(StoreConfiguration{home.filePath(u"Vantry.store"_s)});
    ChatStore store(nullptr, false, ChatStoreServices{&persistence, nullptr, nullptr});
    UserDefaults defaults(home.filePath(u"defaults.conf"_s));
    ChatSync sync(signIn, defaults);
    sync.setServer({server.baseUrl().toString(), &signIn, &network});
    sync.setStore(&store);
    StallMeter stalls;
    QElapsedTimer elapsed;
    elapsed.start();
    sync.syncNow();
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!sync.isSyncing())
            loop.quit();
    });
    poll.start(5);
    loop.exec();
    out << "First round of " << chatCount << " chats of " << turnCount << " turns: " << elapsed.elapsed()
        << " ms, longest stall " << stalls.longest() << " ms, " << store.syncCandidates().size() << " chats stored"
        << Qt::endl;
    out << "ratio (first round / plain GETs): " << double(elapsed.elapsed()) / double(std::max<qint64>(1, plainMs))
        << "x" << Qt::endl;
    return 0;
}
