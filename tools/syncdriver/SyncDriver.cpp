/*
 * Carries out JSON steps on one chat store and its sync engine and answers each with a JSON
 * object. run() picks a branch by the step's name; most branches finish without suspending, while
 * "sync" starts the engine and waits on m_roundEnded, which the engine's roundEnded signal
 * notifies. The set m_busy connects "busy" steps with isBusy(), the viewer's side of the engine. A
 * step that cannot be done comes back as "ok" false with a reason, not as an exception.
 */
#include "SyncDriver.h"

#include "store/ChatStore.h"
#include "store/StoredConversation.h"
#include "sync/ChatSync.h"

#include "core/RawEnum.h"

#include <QJsonArray>
#include <QPointer>

#include <limits>

#include <csignal>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {
QJsonObject failed(const QString &why)
{
    return {{u"ok"_s, false}, {u"error"_s, why}};
}

// QUuid::fromString() reads this form back, so an id from an answer can be used as "chat" in a
// later step.
QString text(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces);
}
} // namespace

// Store and engine are held by reference and must outlive the driver. Connecting here, before any
// step can run, means that no round's end goes unnoticed by a waiting "sync".
SyncDriver::SyncDriver(ChatStore &store, ChatSync &sync, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_sync(sync)
{
    m_sync.registerViewer(this, this);
    connect(&m_sync, &ChatSync::roundEnded, this, [this] { m_roundEnded.notify(); });
}

bool SyncDriver::isBusy(const QUuid &id) const
{
    return m_busy.contains(id);
}

void SyncDriver::chatSyncApplied(const QSet<QUuid> &, const QSet<QUuid> &)
{
    // The store is read afresh by every dump; nothing is cached here.
}

QCoro::Task<QJsonObject> SyncDriver::run(QJsonObject step)
{
    const QString name = step.value(u"step"_s).toString();
    // A missing or malformed id becomes a null QUuid, not an error; "add", "rename" and "delete"
    // look the chat up before they change anything.
    const QUuid chat = QUuid::fromString(step.value(u"chat"_s).toString());
    QJsonObject answer{{u"ok"_s, true}};

    if (name == u"new"_s) {
        Conversation conversation;
        conversation.title = step.value(u"title"_s).toString();
        QStringList texts;
        for (const QJsonValue &value : step.value(u"texts"_s).toArray())
            texts.append(value.toString());
        // Numbered turns follow any given texts: texts ["hi"] with count 2 gives "hi", "turn 1",
        // "turn 2", with the roles user, assistant, user.
        for (int i = 0, count = step.value(u"count"_s).toInt(); i < count; ++i)
            texts.append(u"turn "_s + QString::number(i + 1));
        for (qsizetype i = 0; i < texts.size(); ++i)
            conversation.messages.append(ChatMessage(i % 2 ? MessageRole::Assistant : MessageRole::User, texts[i]));
        const auto kind = fromRaw<ChatKind>(step.value(u"kind"_s).toString(u"chat"_s));
        // Checked before the save, so an unknown kind stores nothing. A missing kind counts as
        // "chat".
        if (!kind)
            co_return failed(u"no such kind"_s);
        m_store.save(conversation, *kind);
        answer.insert(u"chat"_s, text(conversation.id));
    } else if (name == u"add"_s) {
        if (!m_store.conversation(chat))
            co_return failed(u"no such chat"_s);
        const MessageRole role = step.value(u"role"_s).toString() == u"user"_s ? MessageRole::User : MessageRole::Assistant;
        ChatMessage message(role, step.value(u"text"_s).toString());
        m_store.append(message, chat);
        answer.insert(u"message"_s, text(message.id));
    } else if (name == u"rename"_s) {
        std::optional<Conversation> conversation = m_store.conversation(chat);
        if (!conversation)
            co_return failed(u"no such chat"_s);
        // This is a loaded copy; the store changes only with the save below.
        conversation->title = step.value(u"title"_s).toString();
        conversation->customTitle = conversation->title;
        conversation->updatedAt = QDateTime::currentDateTimeUtc();
        m_store.save(*conversation, std::nullopt);
    } else if (name == u"delete"_s) {
        if (!m_store.conversation(chat))
            co_return failed(u"no such chat"_s);
        // The process ends there, as a crash would end it.
        const QString stopAt = step.value(u"stopAt"_s).toString();
        if (!stopAt.isEmpty()) {
            // Any value other than "deleting" selects the Deleted stage.
            const auto stage = stopAt == u"deleting"_s ? ChatStore::DeleteStage::Deleting : ChatStore::DeleteStage::Deleted;
            m_store.setDeleteObserver([stage](ChatStore::DeleteStage reached) {
                // SIGKILL cannot be caught, so no destructor or exit handler runs and the disk
                // stays as it was at that stage.
                if (reached == stage)
                    ::kill(::getpid(), SIGKILL);
            });
        }
        m_store.deleteConversation(chat);
        // The observer is removed so that it cannot act on a later deletion.
        m_store.setDeleteObserver({});
    } else if (name == u"busy"_s) {
        // The id is not looked up in the store, and repeating a step changes nothing because this
        // is a set.
        if (step.value(u"busy"_s).toBool())
            m_busy.insert(chat);
        else
            m_busy.remove(chat);
    } else if (name == u"sync"_s) {
        // The driver may be destroyed while this coroutine is suspended. The pointer is therefore
        // tested after each wake-up, before any member is touched.
        QPointer<SyncDriver> self(this);
        m_sync.syncNow();
        // Answered at once: the round goes on while later steps run.
        if (!step.value(u"wait"_s).toBool(true))
            co_return answer;
        // The engine clears its flag right after the last round's end is announced.
        while (self && m_sync.isSyncing())
            co_await m_roundEnded.wait();
        if (!self)
            co_return failed(u"gone"_s);
        // No problem or no account is reported as JSON null. "synced" only tells whether a time of
        // last sync exists, not which.
        answer.insert(u"problem"_s, m_sync.problem() ? QJsonValue(*m_sync.problem()) : QJsonValue());
        answer.insert(u"account"_s, m_sync.account() ? QJsonValue(*m_sync.account()) : QJsonValue());
        answer.insert(u"synced"_s, m_sync.lastSynced().has_value());
    } else if (name == u"dump"_s) {
        answer.insert(u"chats"_s, dump().value(u"chats"_s));
    } else {
        co_return failed(u"no such step: "_s + name);
    }
    co_return answer;
}

QJsonObject SyncDriver::dump()
{
    QJsonArray chats;
    // The largest int stands for no limit, so every chat the store lists is dumped.
    const auto summaries = m_store.recent(std::numeric_limits<int>::max());
    for (const ChatStore::Summary &summary : summaries) {
        const std::optional<Conversation> conversation = m_store.conversation(summary.id);
        if (!conversation)
            continue;
        QJsonArray turns;
        for (const ChatMessage &message : conversation->messages) {
            turns.append(QJsonObject{{u"id"_s, text(message.id)},
                                     {u"role"_s, message.role == MessageRole::User ? u"user"_s : u"assistant"_s},
                                     {u"text"_s, message.content}});
        }
        // The row count is reported beside the chat so that duplicates show: two rows under one id
        // give "rows" 2, with the syncID of the first.
        const auto rows = m_store.fetchConversations(summary.id);
        const auto syncID = rows.isEmpty() ? std::nullopt : rows.first()->syncID();
        chats.append(QJsonObject{
            {u"id"_s, text(conversation->id)},
            {u"title"_s, conversation->title},
            {u"customTitle"_s, conversation->customTitle ? QJsonValue(*conversation->customTitle) : QJsonValue()},
            {u"syncID"_s, syncID ? QJsonValue(*syncID) : QJsonValue()},
            {u"rows"_s, rows.size()},
            {u"turns"_s, turns},
        });
    }
    return {{u"chats"_s, chats}};
}
