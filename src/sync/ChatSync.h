#pragma once

#include "store/ChatChangeListener.h"
#include "sync/ChatSyncAPI.h"
#include "sync/ChatSyncViewer.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class ChatStore;
class SyncRenames;
class GoogleOAuth;
class SyncWriter;
enum class SyncWriteStage;
struct SyncedChat;
struct SyncedChatSummary;
class QTimer;
class UserDefaults;

// Keeps the chats of the signed-in account in step with the server, in rounds. Local edits start
// a round shortly after they stop; local deletions are recorded until a round sends them.
class ChatSync final : public QObject, public ChatChangeListener
{
    Q_OBJECT

public:
    static ChatSync &shared();

    // `pushDelay` is how long a conversation must rest after a change before a round starts.
    explicit ChatSync(GoogleOAuth &auth, UserDefaults &defaults,
                      std::chrono::milliseconds pushDelay = std::chrono::seconds(2), QObject *parent = nullptr);
    ~ChatSync() override;

    // Where requests go (the configured server) and the store whose sync markers it keeps (the
    // shared one, opened on first need); tests give their own.
    void setServer(ChatSyncAPI::Server server);
    void setStore(ChatStore *store);

    // Sync is on unless the user switched it off ("chat_sync_enabled").
    [[nodiscard]] bool isEnabled() const;
    // Stores a change; switching on starts a round, switching off clears the problem.
    void setEnabled(bool enabled);
    // The account whose chats are synced: the signed-in session's user id.
    [[nodiscard]] const std::optional<QString> &account() const { return m_account; }
    // What the last finished round found wrong, for the user; none when nothing.
    [[nodiscard]] const std::optional<QString> &problem() const { return m_problem; }
    // When the last round ended normally for the account still signed in; not kept across runs.
    [[nodiscard]] const std::optional<QDateTime> &lastSynced() const { return m_lastSynced; }

    // How often rounds run while the application is active (a minute); set before start().
    void setLoopInterval(std::chrono::milliseconds interval) { m_loopInterval = interval; }
    // The application became active (a round runs at once) or went to the background (the loop
    // skips its rounds until it is active again). Follows the GUI application once started.
    void setApplicationActive(bool active);

    // Deletes every chat of the account on the server. On success sync is off, the account's
    // conversations count as never synced and its cursor and pending deletes are gone. Returns
    // none on success, else the text to show; never throws.
    QCoro::Task<std::optional<QString>> deleteSyncedChats();

    // A conversation was saved, appended to or had messages removed. While sync is on and someone
    // is signed in, a round starts `pushDelay` after the last change to that conversation.
    void localChange(const QUuid &id) override;
    void localRename(const QUuid &id, qint64 at, const QString &before) override;
    // A synced conversation is being deleted here: remembers the server delete under the account,
    // stamped now and written through at once, and starts a round when that account is the
    // signed-in one. Ids that are not
    // valid server chat ids are ignored.
    void localDelete(const QString &syncID, const QString &account) override;
    // Runs a round now, or one more after the one running.
    void syncNow();
    // Keeps the chats in step from now on. The first call takes the signed-in account, syncs
    // whenever the application becomes active and every minute, and runs a first round; every
    // later call runs a round at once.
    void start();
    // Someone signed in or out: takes the session's account, forgets the last round's trouble and,
    // when someone is signed in and sync is on, starts a round at once.
    void accountChanged();

    // Called on the writer's thread at each stage of writing downloaded chats into a store on
    // disk; tests hold a write there.
    void setWriteObserver(std::function<void(SyncWriteStage)> observer);

    // Whether a round is running or asked for.
    [[nodiscard]] bool isSyncing() const { return m_running; }
    // Whether a change to the conversation waits for its round.
    [[nodiscard]] bool hasPendingPush(const QUuid &id) const { return m_pendingPushes.contains(id); }

    // The server deletes recorded for an account: server chat id to the deletion time in ms.
    [[nodiscard]] QHash<QString, qint64> pendingDeletes(const QString &account) const;

    // Adds a viewer, held only as long as `owner` lives: dead entries and an earlier entry of the
    // same viewer are dropped first. There is no unregistering; a viewer leaves with its owner.
    void registerViewer(QObject *owner, ChatSyncViewer *viewer);
    // Whether any live viewer is using the conversation; a round leaves such a one out.
    [[nodiscard]] bool isBusy(const QUuid &id) const;
    // Tells every live viewer what a round changed and deleted in the store; nothing when both
    // sets are empty.
    void tellViewersApplied(const QSet<QUuid> &changed, const QSet<QUuid> &deleted);

Q_SIGNALS:
    // A round began for the account.
    void roundStarted(const QString &account);
    // A round ended, whether it finished its steps or not.
    void roundEnded();
    void isEnabledChanged();
    void problemChanged();
    void lastSyncedChanged();
    // The signed-in account changed.
    void accountUpdated();

private:
    // Ends a round without a trace: sync was switched off.
    struct TurnedOff {};

    QCoro::Task<> runRounds();
    QCoro::Task<> round();
    void setAccount(std::optional<QString> account);
    void setProblem(std::optional<QString> problem);
    ChatStore &store();
    void throwIfTurnedOff() const;

    // The round's steps (ChatSyncRound.cpp), for one account.
    QCoro::Task<> sendDeletes(QString account);
    QCoro::Task<> pull(QString account);
    // What one pull collects (ChatSyncRound.cpp).
    struct Pulled;
    // Handles one change-list entry: deletes the conversation or downloads the chat.
    QCoro::Task<> pullOne(SyncedChatSummary summary, QString account, Pulled *pulled);
    // Downloads one chat into `pulled`. `known` is the local conversation the entry named when
    // the download began, if any.
    QCoro::Task<> download(QString id, QString account, std::optional<QUuid> known, Pulled *pulled);
    // Starts writing the chats downloaded so far, in one transaction, unless a write runs; in a
    // store in memory they are applied at once.
    void startWrite(const QString &account, Pulled &pulled);
    // Takes in a write that has ended, if one has.
    void collectWrite(const QString &account, Pulled &pulled);
    // Waits for the write that runs and, with `writeRest`, writes what is still waiting.
    QCoro::Task<> settleWrites(QString account, Pulled *pulled, bool writeRest);
    // Notes what a write changed; throws PersistenceError when it wrote nothing.
    void finishWrite(const QString &account, Pulled &pulled);
    // Stores the cursor of each page read whole whose chats are all written.
    void moveCursor(Pulled &pulled);
    // The writer of the store's file; none for a store in memory.
    SyncWriter *writer();

    // The outcome of uploading one conversation (ChatSyncPush.cpp).
    struct Sent {
        enum class Kind {
            Done,         // nothing more to do for now
            TooManyChats, // the account holds all the chats the server allows; `text` says so
            Refused,      // the server refused this version (`updatedAt`); `text` says why
        };
        Kind kind = Kind::Done;
        qint64 updatedAt = 0;
        QString text;
    };
    // Uploads every changed conversation of the account; the text for `problem`, or none.
    QCoro::Task<std::optional<QString>> push(QString account);
    // Uploads one conversation; after a conflict one more upload is allowed while `retrying`.
    QCoro::Task<Sent> send(QUuid localID, QString account, bool retrying);
    // Before a chat that was in step goes up: when the server's copy moved since this device last
    // saw it, merges it in first. Whether the chat is still to go up.
    QCoro::Task<bool> catchUp(QUuid localID, QString syncID, QString account);
    // The server has a newer copy of the uploaded chat: takes it, or moves past its deletion.
    QCoro::Task<Sent> settleConflict(QUuid localID, SyncedChat uploaded, QString account, bool retrying);

    // Per-account keys: the account percent-encoded, so that no character of it makes a group.
    [[nodiscard]] static QString accountKey(const QString &prefix, const QString &account);
    void removePendingDelete(const QString &account, const QString &id);
    // Stamps the server delete of a valid id now and starts a round for the signed-in account.
    void recordDelete(const QString &syncID, const QString &account);
    // The server answered for a conversation that was deleted here meanwhile, perhaps before it
    // was ever synced: its server copy must go too, unless a delete is already waiting.
    void deletedDuringRequest(const QString &syncID, const QString &account);
    // The server's copy applied to the store; a chat whose server delete waits is never made anew.
    std::optional<QUuid> apply(const SyncedChat &chat, const QString &account);
    // A rename here is settled once the conversation holds the server's title.
    void settleRename(const QUuid &id, const QString &serverTitle);
    void forgetRename(const QUuid &id, std::optional<qint64> upTo);
    [[nodiscard]] QSet<QString> pendingDeleteIDs(const QString &account) const;
    // Change-list entries skipped while their chat was busy, kept beside the cursor.
    [[nodiscard]] QList<SyncedChatSummary> waitingSummaries(const QString &account) const;
    void setWaiting(const QString &account, const SyncedChatSummary &summary, bool waits);

    GoogleOAuth &m_auth;
    UserDefaults &m_defaults;
    std::chrono::milliseconds m_pushDelay;
    ChatSyncAPI::Server m_server;
    ChatStore *m_store = nullptr;
    std::unique_ptr<ChatStore> m_ownStore;
    std::unique_ptr<SyncWriter> m_writer;
    std::function<void(SyncWriteStage)> m_writeObserver;
    std::optional<QString> m_account;
    std::optional<QString> m_problem;
    std::optional<QDateTime> m_lastSynced;
    std::chrono::milliseconds m_loopInterval = std::chrono::minutes(1);
    bool m_isActive = true;
    QHash<QUuid, QTimer *> m_pendingPushes;
    struct Viewer {
        QPointer<QObject> owner;
        ChatSyncViewer *viewer = nullptr;
    };
    QList<Viewer> m_viewers;
    struct Refusal {
        qint64 updatedAt = 0;
        QString why;
    };
    // The last refused version of each conversation, so that it is not sent again; this run only.
    QHash<QUuid, Refusal> m_refusals;
    // Titles given here that the server has not had yet; shared with the writer's thread.
    std::shared_ptr<SyncRenames> m_renames;
    bool m_running = false;
    bool m_again = false;
    bool m_started = false;
};
