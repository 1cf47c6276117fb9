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
    // Deletes every row of the conversation. Once the deletion is saved, its media files are
    // removed and chat sync is told of the synced ones; until then nothing else is touched.
    void deleteConversation(const QUuid &id);

    // The rows of one conversation id, in the order they were made; none when the fetch fails.
    [[nodiscard]] QList<std::shared_ptr<StoredConversation>> fetchConversations(const QUuid &id);
    // Saves the context; a failure is logged and the changes stay pending. True when saved.
    bool saveContext();

    // Chat sync's side. Forgets when the account's conversations were last in step with the
    // server, so that each counts as changed; their account and server ids stay. Tells no one.
    void clearSyncMarkers(const QString &account);

private:
    struct PendingDeletion {
        QStringList mediaFiles;
        QList<std::pair<QString, QString>> serverDeletes; // sync id, account
    };

    void importLegacyHistoryIfNeeded();
    static void readFailed(const PersistenceError &error);
    // Takes the message's media files out of the deletions still waiting for a save.
    void keepMedia(const ChatMessage &message);
    void finishDeletions();
    [[nodiscard]] std::optional<QString> signedInAccount() const;
    void tellSync(const QUuid &id);

    ModelContext *m_context = nullptr;
    bool m_reportsChanges = false;
    GoogleOAuth *m_auth = nullptr;
    ChatChangeListener *m_sync = nullptr;
    QMetaObject::Connection m_remoteObserver;
    // Deletions made through this store that wait for the context's next successful save.
    QList<PendingDeletion> m_pendingDeletions;
};
