// vantry-syncdriver: one device's chat store and sync engine, as the application runs them, taking
// steps from its standard input (one JSON object a line) and answering each on its standard output
// (one JSON object a line). It keeps everything in the XDG folders it is given, and its session in
// the key store of the session bus it runs on. Logs go to standard error.
#include "SyncDriver.h"

#include "account/GoogleOAuth.h"
#include "core/Async.h"
#include "core/Log.h"
#include "core/Network.h"
#include "core/Notifier.h"
#include "platform/AppInfo.h"
#include "platform/SecretStore.h"
#include "platform/ServerAddress.h"
#include "platform/UserDefaults.h"
#include "store/ChatStore.h"
#include "sync/ChatSync.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSocketNotifier>
#include <QTextStream>
#include <QUrlQuery>

#include <qcoro/qcoronetworkreply.h>

#include <deque>

#include <unistd.h>
#include <memory>

using namespace Qt::StringLiterals;

namespace {
// Plain concatenation, so `path` has to begin with a slash.
QString standinAddress(const QString &path)
{
    return ServerAddress::proxyBaseURL() + path;
}

// The stand-in's Google test user, signed in through the stand-in's consent and token routes the
// way Google's code flow with PKCE goes; throws when the stand-in refuses.
QCoro::Task<GoogleSession> signInAtStandin(QNetworkAccessManager &network)
{
    SignInSettings settings = SignInSettings::standard();
    settings.authorizationEndpoint = QUrl(standinAddress(u"/test/google/auth"_s));
    GoogleOAuth signIn(nullptr, nullptr, settings);
    // The verifier goes into the consent URL and again into the token exchange, and the state is
    // handed to authorizationCode() with the callback. Each must stay the same value throughout,
    // or the two halves of the flow no longer match.
    const QString verifier = GoogleOAuth::randomString(48);
    const QString state = GoogleOAuth::randomString(16);
    QNetworkRequest consent(signIn.authorizationURL(GoogleOAuth::baseScopes, verifier, state, GoogleOAuth::randomString(16)));
    // The code arrives in the Location header of the redirect itself, so the redirect must be read
    // and not followed.
    consent.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // The caller owns a QNetworkReply; the pointer lives in the coroutine's frame and keeps the
    // reply alive across the wait.
    std::unique_ptr<QNetworkReply> redirected(network.get(consent));
    co_await qCoro(redirected.get()).waitForFinished();
    const QUrl callback(QString::fromUtf8(redirected->rawHeader("Location")));
    const QString code = GoogleOAuth::authorizationCode(callback, state);

    QNetworkRequest exchange{QUrl(standinAddress(u"/test/google/token"_s))};
    exchange.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded"_ba);
    const QByteArray form = GoogleOAuth::formEncoded({{u"client_id"_s, settings.clientID},
                                                      {u"code"_s, code},
                                                      {u"code_verifier"_s, verifier},
                                                      {u"grant_type"_s, u"authorization_code"_s},
                                                      {u"redirect_uri"_s, GoogleOAuth::redirectURI(settings.clientID)}});
    std::unique_ptr<QNetworkReply> exchanged(network.post(exchange, form));
    co_await qCoro(exchanged.get()).waitForFinished();
    // A failed request or a body that is not JSON gives an empty object. The access token is then
    // empty, and the check below throws.
    const QJsonObject tokens = QJsonDocument::fromJson(exchanged->readAll()).object();
    const QString idToken = tokens.value(u"id_token"_s).toString();
    const auto claims = GoogleOAuth::claims(idToken);
    if (!claims || tokens.value(u"access_token"_s).toString().isEmpty())
        throw GoogleOAuthError::server(u"The stand-in gave no tokens."_s);

    GoogleSession session;
    session.accessToken = tokens.value(u"access_token"_s).toString();
    session.refreshToken = tokens.value(u"refresh_token"_s).toString();
    session.idToken = idToken;
    // The server sends a lifetime in seconds, which is turned into a point in time: 3600 received
    // at 12:00 UTC is stored as 13:00. A missing value counts as 0, so the session expires at
    // once.
    session.expiresAt = QDateTime::currentDateTimeUtc().addSecs(tokens.value(u"expires_in"_s).toInteger());
    session.scopes = tokens.value(u"scope"_s).toString().split(u' ', Qt::SkipEmptyParts);
    session.userID = claims->value(u"sub"_s).toString();
    session.email = claims->value(u"email"_s).toString();
    session.name = claims->value(u"name"_s).toString();
    session.givenName = claims->value(u"given_name"_s).toString();
    co_return session;
}

// Compact JSON contains no line breaks, which keeps one answer to one line. Qt::endl also flushes,
// so a reader on a pipe gets the answer immediately.
void answer(const QJsonObject &reply)
{
    QTextStream out(stdout);
    out << QJsonDocument(reply).toJson(QJsonDocument::Compact) << Qt::endl;
}

// Reads the steps and answers them one after another, until the input ends.
class StepReader final
{
public:
    // The notifier's handler cuts standard input into lines and queues them; serve() takes them
    // from the queue. Both run on the one event loop, so the queue needs no lock.
    StepReader()
        : m_notifier(STDIN_FILENO, QSocketNotifier::Read)
    {
        QObject::connect(&m_notifier, &QSocketNotifier::activated, [this] {
            char chunk[4096];
            // One read per activation, because a second could block the event loop. Input beyond
            // 4096 bytes triggers the notifier again.
            const ssize_t count = ::read(STDIN_FILENO, chunk, sizeof chunk);
            // End of input and a read error are treated alike. The notifier is switched off
            // because a closed input stays readable and would fire without end.
            if (count <= 0) {
                m_notifier.setEnabled(false);
                m_ended = true;
            } else {
                m_partial.append(chunk, count);
            }
            qsizetype end = 0;
            // A read may end in the middle of a line or hold several. After "A\nB\nC" the lines A
            // and B are queued and C waits in m_partial for its newline, so a step must end with
            // one to be run.
            while ((end = m_partial.indexOf('\n')) >= 0) {
                const QByteArray line = m_partial.left(end).trimmed();
                m_partial.remove(0, end + 1);
                if (!line.isEmpty())
                    m_lines.push_back(line);
            }
            // Notifies even when no line was completed; serve() checks its condition again after
            // each wake-up.
            m_arrived.notify();
        });
    }

    QCoro::Task<> serve(SyncDriver &driver)
    {
        for (;;) {
            // Lines queued before the input ended are still served, since the return below needs
            // an empty queue.
            while (m_lines.empty() && !m_ended)
                co_await m_arrived.wait();
            if (m_lines.empty())
                co_return;
            const QByteArray line = m_lines.front();
            m_lines.pop_front();
            QJsonParseError error;
            // Valid JSON that is not an object, such as [1], passes the error check as an empty
            // step, and run() then answers that there is no such step.
            const QJsonObject step = QJsonDocument::fromJson(line, &error).object();
            QJsonObject reply;
            if (error.error != QJsonParseError::NoError) {
                reply = {{u"ok"_s, false}, {u"error"_s, u"not a JSON object"_s}};
            } else {
                // The next line is taken only when this step has answered, so answers keep the
                // order of the steps.
                auto running = driver.run(step);
                reply = co_await std::move(running);
            }
            // Names the step in failures too. For a line that did not parse the value is
            // undefined, and inserting that adds no key.
            reply.insert(u"step"_s, step.value(u"step"_s));
            answer(reply);
        }
    }

private:
    QSocketNotifier m_notifier;
    QByteArray m_partial;
    std::deque<QByteArray> m_lines;
    bool m_ended = false;
    Notifier m_arrived;
};

// main() sets signIn whenever signInOnly is set, so drive() tests them separately. A changed chat
// rests two seconds unless the command line says otherwise.
struct Options {
    bool signIn = false;
    bool signInOnly = false;
    std::chrono::milliseconds pushDelay{2000};
};

QCoro::Task<> drive(Options options)
{
    SecretStore &secrets = SecretStore::shared();
    // The stored session has to be loaded before it is looked for below; a session found there is
    // kept and no new sign-in is made.
    auto loading = secrets.load({GoogleOAuth::storeAccount.toString()});
    co_await std::move(loading);
    if (options.signIn && !secrets.data(GoogleOAuth::storeAccount.toString())) {
        // The process's one network access, which lives as long as the process does.
        auto signingIn = signInAtStandin(sharedNetwork());
        const GoogleSession session = co_await std::move(signingIn);
        auto storing = secrets.set(session.toStoredJson(), GoogleOAuth::storeAccount.toString());
        // A refusal is thrown, which main() turns into a log line and exit code 1.
        if (!co_await std::move(storing))
            throw GoogleOAuthError::server(u"The key store refused the session."_s);
        logLine(u"SyncDriver", u"signed in as the stand-in's Google test user"_s);
    }
    // Reached with a fresh session or one that was already stored; both count as success.
    if (options.signInOnly) {
        QCoreApplication::exit(0);
        co_return;
    }
    // Renewals go to the stand-in's token route, as Google's would.
    SignInSettings settings = SignInSettings::standard();
    settings.tokenEndpoint = QUrl(standinAddress(u"/test/google/token"_s));
    // The order of these locals matters: the engine uses the session, the store uses both, and the
    // driver uses store and engine. They are destroyed in reverse, so none outlives what it refers
    // to. They stay alive in the coroutine's frame until the input ends.
    GoogleOAuth auth(&secrets, nullptr, settings);
    ChatSync sync(auth, UserDefaults::shared(), options.pushDelay);
    // The window's store: its changes and deletions reach the engine, which keeps its own store.
    ChatStore store(nullptr, true, ChatStoreServices{nullptr, &auth, &sync});
    SyncDriver driver(store, sync);
    // Its clock too, which a test may have set off.
    answer({{u"ready"_s, true},
            {u"account"_s, sync.account() ? QJsonValue(*sync.account()) : QJsonValue()},
            {u"now"_s, QDateTime::currentMSecsSinceEpoch()}});
    // Created after the ready line is out, so that line comes before the answer to any step.
    StepReader reader;
    auto serving = reader.serve(driver);
    co_await std::move(serving);
    QCoreApplication::exit(0);
}
} // namespace

// Returns 2 when no server address is set, 1 when the work stopped with an exception, and
// otherwise the event loop's own code.
int main(int argc, char **argv)
{
    installLogFormat();
    QCoreApplication app(argc, argv);
    // The application's own folders and key-store service under the XDG folders given.
    QCoreApplication::setApplicationName(QString::fromLatin1(AppInfo::applicationName));
    // With an empty organization, Qt's standard paths contain the application's name alone,
    // without a folder above it.
    QCoreApplication::setOrganizationName(QString());

    QCommandLineParser parser;
    parser.setApplicationDescription(u"Drives one device's chat store and sync engine by steps on standard input."_s);
    parser.addHelpOption();
    const QCommandLineOption signIn(u"sign-in"_s, u"Sign in as the stand-in's Google test user when no session is stored."_s);
    const QCommandLineOption signInOnly(u"sign-in-only"_s, u"Sign in, store the session and quit."_s);
    const QCommandLineOption pushDelay(u"push-delay-ms"_s, u"How long a changed chat rests before its round."_s, u"ms"_s);
    parser.addOptions({signIn, signInOnly, pushDelay});
    parser.process(app);

    Options options;
    // --sign-in-only implies signing in, so it works without --sign-in.
    options.signIn = parser.isSet(signIn) || parser.isSet(signInOnly);
    options.signInOnly = parser.isSet(signInOnly);
    if (parser.isSet(pushDelay))
        options.pushDelay = std::chrono::milliseconds(parser.value(pushDelay).toLongLong());
    if (ServerAddress::proxyBaseURL().isEmpty()) {
        QTextStream(stderr) << "vantry-syncdriver: PROXY_BASE_URL names no server" << Qt::endl;
        return 2;
    }
    int status = 0;
    // Captures `status` by reference, which holds because main() stays in exec() below while the
    // coroutine runs.
    auto failed = [&status](const QString &) { status = 1; };
    // Options and callback are passed as parameters, not captured. Parameters are copied into the
    // coroutine's frame, while captures would live in the temporary lambda and be gone after the
    // first suspension.
    spawn([](Options options, std::function<void(QString)> failed) -> QCoro::Task<> {
        try {
            auto driving = drive(options);
            co_await std::move(driving);
        } catch (...) {
            // Everything thrown by drive(), a refused sign-in included, ends here as a log line
            // and a failing exit code.
            const QString why = describeCurrentError(std::current_exception());
            logLine(u"SyncDriver", u"stopped: "_s + why, LogLevel::Warning);
            failed(why);
            QCoreApplication::exit(1);
        }
    }(options, failed), u"SyncDriver"_s);
    const int code = QCoreApplication::exec();
    // A recorded failure wins over the code the event loop returned.
    return status ? status : code;
}
