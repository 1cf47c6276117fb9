#pragma once

#include "store/Conversation.h"
#include "store/ModelContext.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QSet>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

class ChatChangeListener;
class GoogleOAuth;
class PersistenceController;
class StoredConversation;
class StoredMessage;
class QTimer;
struct SyncedChat;
namespace ChatSyncFormat {
struct ChatDraft;
}

// The services a conversation store works with; a persistence or sign-in left out is the shared
// one. Changes are reported to `sync` (chat sync, given by whoever makes a reporting store); none
// tells no one.
struct ChatStoreServices {
    PersistenceController *persistence = nullptr;
    GoogleOAuth *auth = nullptr;
    ChatChangeListener *sync = nullptr;
};

// Conversations as values, read from and written to the local database. Saving inserts only
// messages that are not stored yet; a stored message goes only by removal or with its
// conversation. Several rows may share a conversation id: reads and saves use the first, removal
// and deletion act on all. Nothing here throws: failures are logged or read as finding nothing.
class ChatStore final : public QObject
{
    Q_OBJECT

public:
    // One row of the recent-chats list.
    struct Summary {
        QUuid id;
        QString title;
        QDateTime updatedAt;
        // Messages that are not local notes.
        qsizetype messageCount = 0;

        bool operator==(const Summary &) const = default;
    };

    // Works on `context`, or on the shared store's main context when none is given. With
    // `reportsChanges` the store stamps new conversations with the signed-in account and tells
    // the services' listener (chat sync) of every change and deletion. Imports the legacy history file on creation.
    explicit ChatStore(ModelContext *context = nullptr, bool reportsChanges = false,
                       ChatStoreServices services = {}, QObject *parent = nullptr);
    // Works on a context of a connection of its own, on that connection's thread (chat sync's
    // writer): reports nothing, imports nothing and follows no other writer.
    explicit ChatStore(ModelContext &ownContext, QObject *parent = nullptr);
    ~ChatStore() override;

    // Called when another process or device changed the database; set by the owner.
    std::function<void()> onRemoteChange;

    [[nodiscard]] ModelContext &context() const { return *m_context; }
    [[nodiscard]] bool reportsChanges() const { return m_reportsChanges; }

    // The newest conversations, each id once, at most `limit` (zero or more).
    [[nodiscard]] QList<Summary> recent(qsizetype limit);
    [[nodiscard]] std::optional<Conversation> conversation(const QUuid &id);
    // Creates the conversation's row or updates it: changed fields, and messages not stored yet.
    void save(const Conversation &conversation, std::optional<ChatKind> kind);
    // Adds one message after the conversation's last.
    void append(const ChatMessage &message, const QUuid &conversationID);
    // Deletes those messages from every row of the conversation.
    void remove(const QSet<QUuid> &messageIDs, const QUuid &conversationID);
    // Deletes every row of the conversation. Chat sync is told of the synced ones first, so their
    // server deletes are recorded before the rows can go; the media files are removed once the
    // deletion is saved.
    void deleteConversation(const QUuid &id);
    // How far a deletion got; tests stop the process at each point.
    enum class DeleteStage {
        // The rows are about to be deleted.
        Deleting,
        // The deletion is saved for good; its media files are still there.
        Deleted,
    };
    void setDeleteObserver(std::function<void(DeleteStage)> observer) { m_deleteObserver = std::move(observer); }

    // The rows of one conversation id, in the order they were made; none when the fetch fails.
    [[nodiscard]] QList<std::shared_ptr<StoredConversation>> fetchConversations(const QUuid &id);
    // Saves the context; a failure is logged and the changes stay pending. True when saved.
    bool saveContext(ModelContext::Flush flush = ModelContext::Flush::Now);

    // Chat sync's side (sync/ChatStoreSync.cpp; SyncCandidate is in sync/ChatStoreSync.h).
    // Nothing here tells chat sync anything: what it writes came from the server or is about to go there.
    struct SyncCandidate;
    // A title the user gave a conversation here since its last sync: when (ms), and the title it
    // had before, which the server then had too.
    struct Rename {
        qint64 at = 0;
        QString before;
        bool operator==(const Rename &) const = default;
    };
    // The rename of a conversation made here that the server has not had yet, if any.
    using RenamedHere = std::function<std::optional<Rename>(const QUuid &)>;
    // Every conversation, each id once, with its standing with the server; one fetch, and the
    // messages only of conversations changed since their last sync.
    [[nodiscard]] QList<SyncCandidate> syncCandidates();
    // Those of syncCandidates() that changed since their last sync, in its order: the only ones a
    // push may send. The database picks them, so a large store that changed little costs little.
    [[nodiscard]] QList<SyncCandidate> changedSyncCandidates();
    // The conversation a server chat id names: the one holding that server id, else the one whose
    // UUID the id maps to. The account is not checked.
    [[nodiscard]] std::optional<SyncCandidate> syncCandidate(const QString &remoteID);
    // What the conversation's upload form is made from; none when it is missing or may not sync.
    // `source` stands in for a chat that has no client tag of its own.
    [[nodiscard]] std::optional<ChatSyncFormat::ChatDraft> syncDraft(const QUuid &localID, const QString &source);
    // The upload form of that draft; none when there is nothing to upload.
    [[nodiscard]] std::optional<SyncedChat> syncPayload(const QUuid &localID, const QString &source);
    // Applies the server's copy of a chat for the account in one save: creates, rewrites,
    // renumbers and deletes message rows, then removes the media of deleted rows once saved. Turns
    // the server cannot have had stay. Leaves alone a chat of another kind or account (logged),
    // and never makes anew one whose id is in `deletedHere` (server deletes still to be sent).
    // The conversation's UUID; none when it was a deletion or left alone.
    // A title set here since the last sync (`renamedHere`) is kept, and goes up, unless the server's
    // title changed too, later.
    std::optional<QUuid> applyRemote(const SyncedChat &chat, const QString &account,
                                     const QSet<QString> &deletedHere = {}, const RenamedHere &renamedHere = {});
    // A server chat to apply with others (sync/ChatStoreSync.h).
    struct RemoteChat;
    // What applying one of several server chats came to: the conversation's UUID as above, or
    // left alone because it is busy, or because the conversation it named is gone.
    struct RemoteApplied {
        std::optional<QUuid> id;
        bool busy = false;
        bool gone = false;
    };
    // Applies server chats as above, all in one save, in their order, looking each one's
    // conversation up once; a chat whose conversation here `isBusy` is left alone. The save's disk
    // flush is left to a worker thread (see ModelContext::flushed()), so the media of deleted rows
    // go only once it is done.
    QList<RemoteApplied> applyRemote(const QList<RemoteChat> &chats, const QString &account,
                                     const QSet<QString> &deletedHere, const std::function<bool(const QUuid &)> &isBusy,
                                     const RenamedHere &renamedHere = {});
    // The same, leaving the save to the caller (saveContext()).
    QList<RemoteApplied> applyRemoteUnsaved(const QList<RemoteChat> &chats, const QString &account,
                                            const QSet<QString> &deletedHere,
                                            const std::function<bool(const QUuid &)> &isBusy,
                                            const RenamedHere &renamedHere = {});
    // Keeps each conversation, when it is still here, newer than its last sync: it changed here
    // while the server's copy was being written, so the push must send it.
    void keepAheadOfSync(const QSet<QUuid> &ids);
    // Deletes every row of the conversation, and its media once the deletion is saved.
    void deleteFromSync(const QUuid &localID);
    // Moves the conversation's change time past its own and `serverTime` (ms) by 1 ms.
    void moveAhead(const QUuid &localID, qint64 serverTime);
    // Forgets when the account's conversations were last in step with the server, so that each
    // counts as changed; their account and server ids stay.
    void clearSyncMarkers(const QString &account);

private:
    struct PendingDeletion {
        QStringList mediaFiles;
    };

    void importLegacyHistoryIfNeeded();
    // Takes the database's write lock before a user's write reads what it builds on (the stored
    // messages, the last position), so another connection's write, chat sync's writer's, lands
    // wholly before it and never between its read and its save. Waits for such a write as long as
    // one may take; false when the lock could still not be had (the write goes on regardless).
    bool lockForUserWrite();
    // Saves a user's write. One that fails keeps its changes pending and is tried again until it
    // lands: the window already shows them.
    void saveUserWrite();
    // recent() through the conversations' objects, for a context with pending conversations.
    [[nodiscard]] QList<Summary> recentOfObjects(const FetchDescriptor &newest, qsizetype limit);
    static void readFailed(const PersistenceError &error);
    // Takes the message's media files out of the deletions still waiting for a save.
    void keepMedia(const ChatMessage &message);
    void finishDeletions();
    [[nodiscard]] std::optional<QString> signedInAccount() const;
    void tellSync(const QUuid &id);
    // Puts a local change to a synced conversation after its last sync, even when this clock is
    // behind the server's: its change time and the creation time of the messages it adds.
    static void keepAfterLastSync(StoredConversation &row, const QList<std::shared_ptr<StoredMessage>> &added);
    [[nodiscard]] std::shared_ptr<StoredConversation> stored(const QString &remoteID);
    // The candidates of these conversation columns (syncCandidateColumns), each id once.
    [[nodiscard]] QList<SyncCandidate> syncCandidates(const FetchedValues &rows);
    // applyRemote's work on `row` (the conversation the chat's id names, if any), leaving the save
    // and the deleted rows' media to the caller.
    std::optional<QUuid> applyUnsaved(const SyncedChat &chat, const QString &account, const QSet<QString> &deletedHere,
                                      const RenamedHere &renamedHere, std::shared_ptr<StoredConversation> row,
                                      PendingDeletion &deletion);
    // Deletes the conversation's rows in the context and notes their media; false when its
    // messages could not be read, and then nothing is deleted.
    bool deleteUnsaved(const QUuid &localID, PendingDeletion &deletion);

    ModelContext *m_context = nullptr;
    bool m_reportsChanges = false;
    GoogleOAuth *m_auth = nullptr;
    ChatChangeListener *m_sync = nullptr;
    QMetaObject::Connection m_remoteObserver;
    // Deletions made through this store that wait for the context's next successful save.
    QList<PendingDeletion> m_pendingDeletions;
    std::function<void(DeleteStage)> m_deleteObserver;
    // Tries a failed user's save again; made on first need.
    QTimer *m_retrySave = nullptr;
};
