/*
 * Runs chat sync in rounds, each of which sends the deletes made here, then pulls, then pushes.
 * Local changes, deletes, the repeating timer and activation of the application all ask for a
 * round through syncNow(), which lets one run at a time and remembers a request made meanwhile.
 * Deletes and renames that still have to reach the server are kept in the user defaults, deletes
 * under a key for each account. The account can change, or this object go, while a coroutine
 * waits, so the coroutines copy the account and test a QPointer before they touch members again.
 */
#include "sync/ChatSync.h"

#include "access/APIEndpoint.h"
#include "account/GoogleOAuth.h"
#include "core/Async.h"
#include "core/Log.h"
#include "core/Network.h"
#include "platform/UserDefaults.h"
#include "store/ChatStore.h"
#include "sync/ChatSyncFormat.h"
#include "sync/ChatSyncKeys.h"
#include "store/StoredConversation.h"
#include "sync/SyncRenames.h"
#include "sync/SyncWriter.h"

#include <QDateTime>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QVariantMap>

using namespace Qt::StringLiterals;


ChatSync &ChatSync::shared()
{
    static auto *instance = new ChatSync(GoogleOAuth::shared(), UserDefaults::shared());
    return *instance;
}

ChatSync::ChatSync(GoogleOAuth &auth, UserDefaults &defaults, std::chrono::milliseconds pushDelay, QObject *parent)
    : QObject(parent)
    , m_auth(auth)
    , m_defaults(defaults)
    , m_pushDelay(pushDelay)
    , m_server{APIEndpoint::proxyBaseURL(), &auth, &sharedNetwork()}
{
    m_renames = std::make_shared<SyncRenames>();
    m_renames->setVariant(m_defaults.value(ChatSyncKeys::renamed).toMap());
    const auto currentAccount = [this] { setAccount(m_auth.session() ? m_auth.session()->userID : std::nullopt); };
    currentAccount();
    // This only keeps m_account in step with the session; a round for the new account starts
    // through accountChanged(), start() or another trigger.
    connect(&m_auth, &GoogleOAuth::sessionChanged, this, currentAccount);
}

ChatSync::~ChatSync() = default;

void ChatSync::setServer(ChatSyncAPI::Server server)
{
    m_server = std::move(server);
}

void ChatSync::setStore(ChatStore *store)
{
    m_store = store;
    // The writer is bound to the file of the store it was made for, so the next call of writer()
    // has to make another.
    m_writer.reset();
}

void ChatSync::setWriteObserver(std::function<void(SyncWriteStage)> observer)
{
    m_writeObserver = std::move(observer);
    if (m_writer)
        m_writer->setStageObserver(m_writeObserver);
}

SyncWriter *ChatSync::writer()
{
    if (!m_writer) {
        const ModelContext &context = store().context();
        const QString file = context.storeFile();
        // Nothing is remembered in this case: callers must expect null, and the next call asks the
        // store again.
        if (file.isEmpty())
            return nullptr;
        m_writer = std::make_unique<SyncWriter>(file, context.externalFolder());
        if (m_writeObserver)
            m_writer->setStageObserver(m_writeObserver);
    }
    return m_writer.get();
}

ChatStore &ChatSync::store()
{
    if (!m_store) {
        // Its own writes must not come back to it as local changes.
        m_ownStore = std::make_unique<ChatStore>(nullptr, false);
        m_store = m_ownStore.get();
    }
    return *m_store;
}

void ChatSync::setAccount(std::optional<QString> account)
{
    if (account == m_account)
        return;
    m_account = std::move(account);
    Q_EMIT accountUpdated();
    // The last round's trouble belonged to the other account.
    setProblem(std::nullopt);
}

void ChatSync::setProblem(std::optional<QString> problem)
{
    if (problem == m_problem)
        return;
    m_problem = std::move(problem);
    Q_EMIT problemChanged();
}

bool ChatSync::isEnabled() const
{
    // Sync counts as on until a value is stored.
    return m_defaults.boolean(ChatSyncKeys::enabled).value_or(true);
}

void ChatSync::setEnabled(bool enabled)
{
    // Compared with the effective value: turning sync on when nothing was ever stored writes
    // nothing and starts no round.
    if (enabled == isEnabled())
        return;
    m_defaults.set(ChatSyncKeys::enabled, enabled);
    Q_EMIT isEnabledChanged();
    if (enabled)
        syncNow();
    else
        setProblem(std::nullopt);
}

QCoro::Task<std::optional<QString>> ChatSync::deleteSyncedChats()
{
    if (!m_account)
        co_return u"Sign in first: synced chats belong to your Google account."_s;
    QPointer<ChatSync> self(this);
    const QString account = *m_account;
    ChatSyncAPI::Response response;
    try {
        auto sending = ChatSyncAPI::send("DELETE", u"/chats"_s, std::nullopt, account, m_server);
        response = co_await std::move(sending);
    } catch (...) {
        co_return u"Couldn't reach Vantry. Check your internet connection and try again."_s;
    }
    // Any status but 200 leaves the markers, cursor and queues as they were, so the call can be
    // repeated.
    if (response.status != 200)
        co_return ChatSyncAPI::problem(response.status);
    if (!self)
        co_return std::nullopt;
    // Sync goes off before the markers are cleared: a chat without a sync time counts as changed,
    // so a round with sync still on could upload again what was just deleted.
    setEnabled(false);
    store().clearSyncMarkers(account);
    m_defaults.remove(accountKey(ChatSyncKeys::cursor, account));
    m_defaults.remove(accountKey(ChatSyncKeys::pendingDeletes, account));
    m_defaults.remove(accountKey(ChatSyncKeys::waiting, account));
    co_return std::nullopt;
}

void ChatSync::localChange(const QUuid &id)
{
    if (!isEnabled() || !m_account)
        return;
    // A further change to the same chat restarts its wait. With a delay of 2000 ms, changes at 0
    // and 1500 ms lead to one push, at 3500 ms. take() gives null for a chat without a timer, and
    // deleting null does nothing.
    delete m_pendingPushes.take(id);
    auto *push = new QTimer(this);
    push->setSingleShot(true);
    push->setInterval(m_pushDelay);
    connect(push, &QTimer::timeout, this, [this, id, push] {
        if (m_pendingPushes.value(id) == push)
            m_pendingPushes.remove(id);
        // The timer is still emitting its signal here, so it is deleted from the event loop.
        push->deleteLater();
        syncNow();
    });
    m_pendingPushes.insert(id, push);
    push->start();
}

void ChatSync::localRename(const QUuid &id, qint64 at, const QString &before)
{
    // Both values count when a server copy is applied: the title given here stands if the server
    // still has the former one, or if the rename is later than the server's update.
    m_renames->note(id, at, before);
    m_defaults.set(ChatSyncKeys::renamed, m_renames->toVariant());
}

void ChatSync::forgetRename(const QUuid &id, std::optional<qint64> upTo)
{
    if (!m_renames->forget(id, upTo))
        return;
    const QVariantMap stored = m_renames->toVariant();
    if (stored.isEmpty())
        m_defaults.remove(ChatSyncKeys::renamed);
    else
        m_defaults.set(ChatSyncKeys::renamed, stored);
}

void ChatSync::settleRename(const QUuid &id, const QString &serverTitle)
{
    if (!m_renames->find(id))
        return;
    const auto rows = store().fetchConversations(id);
    // The rename is settled once the chat is gone or both sides have the same title; otherwise it
    // stays noted for a later round.
    if (rows.isEmpty() || rows.constFirst()->title() == serverTitle)
        forgetRename(id, std::nullopt);
}

QHash<QString, qint64> ChatSync::pendingDeletes(const QString &account) const
{
    QHash<QString, qint64> deletes;
    const QVariantMap stored = m_defaults.value(accountKey(ChatSyncKeys::pendingDeletes, account)).toMap();
    for (auto it = stored.cbegin(); it != stored.cend(); ++it) {
        // The stored type decides, not whether it converts: the text "123" would convert to a
        // number but is skipped.
        switch (it.value().typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Double:
            deletes.insert(it.key(), it.value().toLongLong());
            break;
        default:
            break; // not a number
        }
    }
    return deletes;
}

void ChatSync::localDelete(const QString &syncID, const QString &account)
{
    if (!ChatSyncFormat::isValidID(syncID))
        return;
    recordDelete(syncID, account);
}

void ChatSync::deletedDuringRequest(const QString &syncID, const QString &account)
{
    // A delete already queued keeps its first time; recordDelete() would replace it with the
    // present one.
    if (!ChatSyncFormat::isValidID(syncID) || pendingDeletes(account).contains(syncID))
        return;
    logLine(u"ChatSync", u"chat "_s + syncID + u" was deleted here while the server answered: its delete goes up"_s);
    recordDelete(syncID, account);
}

void ChatSync::recordDelete(const QString &syncID, const QString &account)
{
    QVariantMap deletes;
    const auto known = pendingDeletes(account);
    for (auto it = known.cbegin(); it != known.cend(); ++it)
        deletes.insert(it.key(), it.value());
    deletes.insert(syncID, QDateTime::currentMSecsSinceEpoch());
    m_defaults.set(accountKey(ChatSyncKeys::pendingDeletes, account), deletes);
    // The store deletes the chat next: its server delete must not wait for a later write.
    m_defaults.sync();
    // A delete for another account stays queued under that account's key, as a round serves the
    // signed-in account only.
    if (m_account == account)
        syncNow();
}

void ChatSync::accountChanged()
{
    setAccount(m_auth.session() ? m_auth.session()->userID : std::nullopt);
    // setAccount() returns early when the same user signs in again, so the old problem is cleared
    // here as well.
    setProblem(std::nullopt);
    if (m_account)
        syncNow();
}

void ChatSync::syncNow()
{
    if (!isEnabled() || m_server.baseURL.isEmpty())
        return;
    if (m_running) {
        // A flag, not a count: ten requests during one round lead to a single further round.
        m_again = true;
        return;
    }
    // Set before the coroutine is spawned, since it may run up to its first wait at once and a
    // listener may call syncNow() from there.
    m_running = true;
    spawn(runRounds(), u"ChatSync"_s);
}

void ChatSync::start()
{
    setAccount(m_auth.session() ? m_auth.session()->userID : std::nullopt);
    // Calling start() again only asks for a round; the timer and the connection are made once.
    if (!m_started) {
        m_started = true;
        auto *loop = new QTimer(this);
        loop->setInterval(m_loopInterval);
        connect(loop, &QTimer::timeout, this, [this] {
            if (m_isActive)
                syncNow();
        });
        loop->start();
        // Without a GUI (tools, tests) there is no activation to follow.
        if (auto *gui = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
            connect(gui, &QGuiApplication::applicationStateChanged, this,
                    [this](Qt::ApplicationState state) { setApplicationActive(state == Qt::ApplicationActive); });
        }
    }
    syncNow();
}

void ChatSync::setApplicationActive(bool active)
{
    if (active != m_isActive) {
        logLine(u"ChatSync", active ? u"the application is active: rounds run each minute again"_s
                                    : u"the application is in the background: the minute's rounds wait"_s);
    }
    m_isActive = active;
    if (active)
        syncNow();
}

QCoro::Task<> ChatSync::runRounds()
{
    QPointer<ChatSync> self(this);
    m_again = false;
    co_await round();
    if (self)
        Q_EMIT roundEnded();
    while (self && m_again) {
        // Cleared before the round, not after it, so that a request made while it waits leads to
        // another one.
        m_again = false;
        co_await round();
        if (self)
            Q_EMIT roundEnded();
    }
    if (self)
        m_running = false;
}

QCoro::Task<> ChatSync::round()
{
    setAccount(m_auth.session() ? m_auth.session()->userID : std::nullopt);
    // Leaving here skips roundStarted, yet runRounds() still emits roundEnded.
    if (!isEnabled() || !m_account)
        co_return;
    const QString account = *m_account;
    Q_EMIT roundStarted(account);
    QPointer<ChatSync> self(this);
    std::optional<QString> problem;
    try {
        // Deletes go first, so that the server is told of them before its chats are pulled.
        auto deletes = sendDeletes(account);
        co_await std::move(deletes);
        if (!self)
            co_return;
        auto pulling = pull(account);
        co_await std::move(pulling);
        if (!self)
            co_return;
        auto pushing = push(account);
        problem = co_await std::move(pushing);
    } catch (const TurnedOff &) {
        co_return;
    } catch (const GoogleOAuthError &error) {
        if (error.kind() != GoogleOAuthError::Kind::AccountChanged)
            logLine(u"ChatSync", u"round stopped: "_s + error.errorDescription(), LogLevel::Warning);
        co_return;
    } catch (const std::exception &error) {
        logLine(u"ChatSync", u"round stopped: "_s + describeError(error), LogLevel::Warning);
        // A round that stops early leaves the last problem and the last sync time as they were.
        co_return;
    }
    // The outcome belongs to the account the round began with and must not be shown for another.
    if (!self || m_account != account)
        co_return;
    // An empty result clears the problem of an earlier round; the sync time moves on even when the
    // push reports one.
    setProblem(std::move(problem));
    m_lastSynced = QDateTime::currentDateTimeUtc();
    Q_EMIT lastSyncedChanged();
}

void ChatSync::throwIfTurnedOff() const
{
    if (!isEnabled())
        throw TurnedOff{};
}

QString ChatSync::accountKey(const QString &prefix, const QString &account)
{
    // Percent-encoding leaves ASCII only, so Latin-1 loses nothing: the prefix "p." and the
    // account "a/b" give "p.a%2Fb".
    return prefix + QString::fromLatin1(QUrl::toPercentEncoding(account));
}
