// The conversation store's side that only chat sync calls: it writes what came from the server
// or is about to go there, so nothing here reports a change back to chat sync.
#include "sync/ChatStoreSync.h"

#include "core/Log.h"
#include "core/Uuid.h"
#include "store/StoredConversation.h"
#include "store/StoredMessage.h"

#include <QHash>

using namespace Qt::StringLiterals;
using ChatSyncFormat::date;
using ChatSyncFormat::milliseconds;

namespace {
constexpr auto chatStoreSyncTag = u"ChatStore";
const QString chatKind = u"chat"_s;
// What a window shows for a chat without a title; never a title of its own.
const QString placeholderTitle = u"New Chat"_s;
// The columns a candidate is made of, in the order syncCandidates(rows) reads them.
const QList<int> syncCandidateColumns{StoredConversation::Id,        StoredConversation::SyncID,
                                      StoredConversation::SyncAccount, StoredConversation::UpdatedAt,
                                      StoredConversation::SyncedAt,  StoredConversation::KindRaw};

// A message's id on the wire: the server's id it came with, else its UUID.
QString messageKey(const StoredMessage &message)
{
    return message.syncID().value_or(uuidText(message.id()));
}

LocalTurn turn(const StoredMessage &message)
{
    return LocalTurn{messageKey(message),
                     message.roleRaw(),
                     message.content(),
                     milliseconds(message.createdAt()),
                     message.respondingModelSlug(),
                     message.isLocalNote().value_or(false),
                     message.imageFilename() || message.videoFilename() || !message.attachments().isEmpty(),
                     message.syncID().has_value()};
}

QList<LocalTurn> turns(const QList<std::shared_ptr<StoredMessage>> &messages)
{
    QList<LocalTurn> list;
    list.reserve(messages.size());
    for (const auto &message : messages)
        list.append(turn(*message));
    return list;
}

QString wireID(const StoredConversation &conversation)
{
    return conversation.syncID().value_or(uuidText(conversation.id()));
}

// The title the chat goes up with: none for the placeholder a chat without one is stored under.
QString uploadTitle(const StoredConversation &conversation)
{
    const QString title = conversation.title();
    return !conversation.customTitle() && title == placeholderTitle ? QString() : title;
}

ChatSyncFormat::ChatDraft draft(const StoredConversation &conversation, QString id, QString source,
                                QList<LocalTurn> turns)
{
    return {std::move(id),
            uploadTitle(conversation),
            conversation.syncSource().value_or(std::move(source)),
            milliseconds(conversation.createdAt()),
            milliseconds(conversation.updatedAt()),
            std::move(turns)};
}

// Throws PersistenceError when the messages of a changed conversation cannot be read.
LocalChatState syncState(StoredConversation &conversation)
{
    LocalChatState state;
    state.account = conversation.syncAccount();
    state.updatedAt = milliseconds(conversation.updatedAt());
    if (const auto synced = conversation.syncedAt())
        state.syncedAt = milliseconds(*synced);
    if (state.syncedAt && *state.syncedAt >= state.updatedAt)
        return state;
    const auto kind = conversation.kindRaw();
    // Only a conversation stored without a kind is judged by its messages.
    state.syncable = kind ? *kind == chatKind : ChatSyncFormat::isSyncable(kind, turns(conversation.orderedMessages()));
    return state;
}

ChatStore::SyncCandidate candidate(StoredConversation &conversation)
{
    return {conversation.id(), wireID(conversation), syncState(conversation)};
}

// Server message ids that name a local turn only in another letter case, to that turn's key: a
// turn keyed by its own UUID (made here, or a UUID the server gave in that form) that no listed id
// names exactly. Ids the turns' keys hold exactly match as they are; never two ids to one turn.
QHash<QString, QString> caseMatches(const QList<std::shared_ptr<StoredMessage>> &rows, const QList<LocalTurn> &local,
                                    const QList<SyncedMessage> &remote)
{
    QSet<QString> keys;
    for (const LocalTurn &turn : local)
        keys.insert(turn.key);
    QSet<QString> listed;
    for (const SyncedMessage &message : remote)
        listed.insert(message.id);
    QHash<QString, QString> byFolded;
    for (qsizetype i = 0; i < local.size(); ++i) {
        const QString &key = local[i].key;
        if (key == uuidText(rows[i]->id()) && !listed.contains(key) && !byFolded.contains(key.toLower()))
            byFolded.insert(key.toLower(), key);
    }
    QHash<QString, QString> matched;
    if (byFolded.isEmpty())
        return matched;
    QSet<QString> claimed;
    for (const SyncedMessage &message : remote) {
        if (keys.contains(message.id) || matched.contains(message.id))
            continue;
        const auto key = byFolded.constFind(message.id.toLower());
        if (key == byFolded.constEnd() || claimed.contains(*key))
            continue;
        claimed.insert(*key);
        matched.insert(message.id, *key);
    }
    return matched;
}
} // namespace

QList<ChatStore::SyncCandidate> ChatStore::syncCandidates()
{
    try {
        return syncCandidates(m_context->fetchValues(StoredConversation::entityDescription(), {}, syncCandidateColumns));
    } catch (const PersistenceError &error) {
        readFailed(error);
        return {};
    }
}

QList<ChatStore::SyncCandidate> ChatStore::changedSyncCandidates()
{
    try {
        return syncCandidates(m_context->conversationValuesChangedSinceSync(syncCandidateColumns));
    } catch (const PersistenceError &error) {
        readFailed(error);
        return {};
    }
}

QList<ChatStore::SyncCandidate> ChatStore::syncCandidates(const FetchedValues &rows)
{
    // The standing of each conversation from its columns alone; only one changed since its last
    // sync and stored without a kind is read whole.
    enum Column { Id, SyncID, Account, UpdatedAt, SyncedAt, Kind };
    const auto text = [&rows](qsizetype row, Column column) {
        const QVariant &value = rows.at(row, column);
        return value.isNull() ? std::nullopt : std::optional(value.toString());
    };
    QList<SyncCandidate> candidates;
    candidates.reserve(rows.size());
    QSet<QUuid> seen;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const QUuid id = storevalue::toUuid(rows.at(i, Id));
        if (seen.contains(id))
            continue;
        seen.insert(id);
        SyncCandidate candidate{id, text(i, SyncID).value_or(uuidText(id)), {}};
        LocalChatState &state = candidate.state;
        state.account = text(i, Account);
        state.updatedAt = milliseconds(storevalue::toDate(rows.at(i, UpdatedAt)));
        if (!rows.at(i, SyncedAt).isNull())
            state.syncedAt = milliseconds(storevalue::toDate(rows.at(i, SyncedAt)));
        if (state.syncedAt && *state.syncedAt >= state.updatedAt) {
            state.syncable = false;
        } else if (const auto kind = text(i, Kind)) {
            state.syncable = *kind == chatKind;
        } else {
            // The first row of this id is the one listed here.
            const auto stored = fetchConversations(id);
            try {
                if (stored.isEmpty())
                    continue;
                state = syncState(*stored.constFirst());
            } catch (const PersistenceError &error) {
                readFailed(error); // left out: its upload could not be built either
                continue;
            }
        }
        candidates.append(std::move(candidate));
    }
    return candidates;
}

std::shared_ptr<StoredConversation> ChatStore::stored(const QString &remoteID)
{
    FetchDescriptor bySyncID;
    bySyncID.predicate = {{StoredConversation::SyncID, FetchCondition::Equal, remoteID}};
    bySyncID.limit = 1;
    try {
        const auto rows = m_context->fetch<StoredConversation>(bySyncID);
        if (!rows.isEmpty())
            return rows.constFirst();
    } catch (const PersistenceError &) {
        // falls through to the local UUID
    }
    // A conversation the server knows under an id of its own is that id's alone: a UUID in
    // another letter case is another server chat. Only one never mapped matches by its UUID.
    const auto rows = fetchConversations(ChatSyncFormat::localUUID(remoteID));
    return rows.isEmpty() || rows.constFirst()->syncID() ? nullptr : rows.constFirst();
}

std::optional<ChatStore::SyncCandidate> ChatStore::syncCandidate(const QString &remoteID)
{
    const auto row = stored(remoteID);
    if (!row)
        return std::nullopt;
    try {
        return candidate(*row);
    } catch (const PersistenceError &error) {
        readFailed(error);
        return std::nullopt;
    }
}

std::optional<ChatSyncFormat::ChatDraft> ChatStore::syncDraft(const QUuid &localID, const QString &source)
{
    const auto rows = fetchConversations(localID);
    if (rows.isEmpty())
        return std::nullopt;
    const auto &row = rows.constFirst();
    QList<LocalTurn> list;
    try {
        list = turns(row->orderedMessages());
    } catch (const PersistenceError &error) {
        readFailed(error);
        return std::nullopt;
    }
    if (!ChatSyncFormat::isSyncable(row->kindRaw(), list))
        return std::nullopt;
    return draft(*row, wireID(*row), source, std::move(list));
}

std::optional<SyncedChat> ChatStore::syncPayload(const QUuid &localID, const QString &source)
{
    const auto made = syncDraft(localID, source);
    return made ? ChatSyncFormat::chat(*made) : std::nullopt;
}

std::optional<QUuid> ChatStore::applyRemote(const SyncedChat &chat, const QString &account,
                                            const QSet<QString> &deletedHere, const RenamedHere &renamedHere)
{
    PendingDeletion deletion;
    const auto applied = applyUnsaved(chat, account, deletedHere, renamedHere, stored(chat.id), deletion);
    // The media of deleted rows go only once the deletion is saved.
    m_pendingDeletions.append(std::move(deletion));
    saveContext();
    return applied;
}

QList<ChatStore::RemoteApplied> ChatStore::applyRemote(const QList<RemoteChat> &chats, const QString &account,
                                                      const QSet<QString> &deletedHere,
                                                      const std::function<bool(const QUuid &)> &isBusy,
                                                      const RenamedHere &renamedHere)
{
    const auto outcomes = applyRemoteUnsaved(chats, account, deletedHere, isBusy, renamedHere);
    saveContext(ModelContext::Flush::Later);
    return outcomes;
}

QList<ChatStore::RemoteApplied> ChatStore::applyRemoteUnsaved(const QList<RemoteChat> &chats, const QString &account,
                                                             const QSet<QString> &deletedHere,
                                                             const std::function<bool(const QUuid &)> &isBusy,
                                                             const RenamedHere &renamedHere)
{
    QList<RemoteApplied> outcomes;
    outcomes.reserve(chats.size());
    PendingDeletion deletion;
    for (const RemoteChat &remote : chats) {
        const SyncedChat &chat = remote.chat;
        std::shared_ptr<StoredConversation> row;
        if (remote.named) {
            const auto rows = fetchConversations(*remote.named);
            if (rows.isEmpty()) {
                outcomes.append({std::nullopt, false, true});
                continue;
            }
            row = rows.constFirst();
            // Taken meanwhile by another server chat (an id in another letter case, say).
            if (const auto mapped = row->syncID(); mapped && *mapped != chat.id)
                row = stored(chat.id);
        } else {
            row = stored(chat.id);
        }
        if (row && isBusy(row->id())) {
            outcomes.append({std::nullopt, true});
            continue;
        }
        outcomes.append({applyUnsaved(chat, account, deletedHere, renamedHere, std::move(row), deletion), false});
    }
    m_pendingDeletions.append(std::move(deletion));
    return outcomes;
}

std::optional<QUuid> ChatStore::applyUnsaved(const SyncedChat &chat, const QString &account,
                                             const QSet<QString> &deletedHere, const RenamedHere &renamed,
                                             std::shared_ptr<StoredConversation> row, PendingDeletion &deletion)
{
    if (row) {
        // A chat that is not a plain chat here, or another account's, is never overwritten.
        const auto kind = row->kindRaw();
        const auto owner = row->syncAccount();
        if ((kind && *kind != chatKind) || (owner && *owner != account)) {
            logLine(chatStoreSyncTag, u"left the server's chat %1 alone: here it is %2"_s.arg(
                             chat.id, owner && *owner != account ? u"another account's"_s : u"a "_s + *kind + u" chat"_s));
            return std::nullopt;
        }
    }
    if (chat.deleted.value_or(false)) {
        if (row)
            deleteUnsaved(row->id(), deletion);
        return std::nullopt;
    }
    bool made = false;
    if (!row) {
        // Deleted here, and the server has not heard yet.
        if (deletedHere.contains(chat.id)) {
            logLine(chatStoreSyncTag, u"left the server's chat %1 alone: it was deleted here"_s.arg(chat.id));
            return std::nullopt;
        }
        // Another conversation holds the UUID this id names (another server chat whose id differs
        // only in letter case): this one gets a UUID of its own.
        QUuid id = ChatSyncFormat::localUUID(chat.id);
        if (!fetchConversations(id).isEmpty())
            id = ChatSyncFormat::hashedUUID(chat.id);
        row = std::make_shared<StoredConversation>(id, chat.title, date(chat.createdAt), QDateTime::currentDateTimeUtc());
        row->setKindRaw(chatKind);
        m_context->insert(row);
        made = true;
    }
    QList<std::shared_ptr<StoredMessage>> rows;
    // A conversation made just now has no messages: not looked for among every pending change.
    try {
        if (!made)
            rows = row->orderedMessages();
    } catch (const PersistenceError &error) {
        readFailed(error);
        return std::nullopt;
    }

    const QList<LocalTurn> local = turns(rows);
    QHash<QString, qsizetype> byKey; // the first row of each key
    for (qsizetype i = 0; i < local.size(); ++i)
        byKey.insert(local[i].key, byKey.value(local[i].key, i));
    ChatSyncFormat::Unsent unsent;
    if (const auto synced = row->syncedAt())
        unsent.syncedAt = milliseconds(*synced);
    unsent.leftOut = ChatSyncFormat::leftOutKeys(draft(*row, chat.id, chat.source, local));

    // The server's messages under the keys of the turns they are: a turn made here that the
    // server lists in another letter case is that turn, and takes the server's form of its id.
    const QHash<QString, QString> matched = caseMatches(rows, local, chat.messages);
    QHash<QString, QString> serverIDs; // local key -> the server's id, where they differ
    QList<SyncedMessage> listed = chat.messages;
    for (SyncedMessage &message : listed) {
        const auto key = matched.constFind(message.id);
        if (key == matched.constEnd())
            continue;
        serverIDs.insert(*key, message.id);
        message.id = *key;
    }

    // No two rows of the conversation share an id, whatever the server's ids.
    QSet<QUuid> taken;
    for (const auto &message : std::as_const(rows))
        taken.insert(message->id());
    QSet<const StoredMessage *> kept;
    QList<std::shared_ptr<StoredMessage>> keptUnsent;
    // An id the server lists twice is one row, at its first place; positions have no gaps.
    QSet<QString> placed;
    qint64 position = 0;
    const QList<MergedTurn> merged = ChatSyncFormat::merge(local, listed, unsent);
    for (const MergedTurn &entry : merged) {
        if (const auto *remote = std::get_if<RemoteTurn>(&entry)) {
            const SyncedMessage &message = remote->message;
            if (placed.contains(message.id))
                continue;
            placed.insert(message.id);
            const QString serverID = serverIDs.value(message.id, message.id);
            if (remote->keepsLocal && byKey.contains(*remote->keepsLocal)) {
                const auto &reused = rows[byKey.value(*remote->keepsLocal)];
                reused->setContent(message.text);
                reused->setRoleRaw(message.role);
                if (message.model)
                    reused->setRespondingModelSlug(message.model);
                reused->setPosition(position++);
                // Known to the server, under its form of the id.
                reused->setSyncID(serverID);
                kept.insert(reused.get());
                continue;
            }
            QUuid id = ChatSyncFormat::localUUID(serverID);
            if (taken.contains(id))
                id = ChatSyncFormat::hashedUUID(serverID);
            taken.insert(id);
            ChatMessage made(message.role == u"user"_s ? MessageRole::User : MessageRole::Assistant, message.text);
            made.id = id;
            made.respondingModel = message.model ? fromRaw<AIModel>(*message.model) : std::nullopt;
            auto inserted = std::make_shared<StoredMessage>(made, position++);
            // The role as it came ("system", "tool"), so that it goes back as it came.
            inserted->setRoleRaw(message.role);
            inserted->setCreatedAt(date(message.at));
            inserted->setRespondingModelSlug(message.model);
            inserted->setSyncID(serverID);
            m_context->insert(inserted);
            inserted->setConversation(row);
            kept.insert(inserted.get());
            continue;
        }
        const QString &key = std::get<KeptTurn>(entry).key;
        const auto index = byKey.constFind(key);
        if (index == byKey.constEnd())
            continue;
        const auto &stays = rows[*index];
        stays->setPosition(position++);
        kept.insert(stays.get());
        if (local[*index].travels() && !unsent.leftOut.contains(key))
            keptUnsent.append(stays);
    }

    for (const auto &message : std::as_const(rows)) {
        if (kept.contains(message.get()))
            continue;
        deletion.mediaFiles.append(message->mediaFilenames());
        m_context->deleteObject(message);
    }

    // A name given here survives a server title that is only the automatic one; it is the title
    // too, so the push sends it. A blank server title, or the placeholder, is no title of its own.
    const QString automatic = ChatSyncFormat::automaticTitle(chat.messages);
    const auto isTitle = [](const QString &title) { return !title.trimmed().isEmpty() && title != placeholderTitle; };
    std::optional<QString> customTitle = row->customTitle();
    if (customTitle && !isTitle(*customTitle))
        customTitle.reset();
    if (isTitle(chat.title) && chat.title != automatic)
        customTitle = chat.title;
    bool renamedHere = customTitle && *customTitle != chat.title;
    QString title = chat.title;
    if (renamedHere)
        title = *customTitle;
    else if (!isTitle(chat.title))
        title = isTitle(automatic) ? automatic : QString();
    // A title set here since the last sync stays, and goes up, unless the server's changed too, later.
    const auto rename = !made && renamed ? renamed(row->id()) : std::nullopt;
    if (rename && (chat.title == rename->before || rename->at > chat.updatedAt)) {
        title = row->title();
        customTitle = row->customTitle();
        renamedHere = title != chat.title;
    }
    row->setTitle(title);
    row->setCustomTitle(customTitle);

    row->setSyncedAt(date(chat.updatedAt));
    qint64 updatedAt = chat.updatedAt;
    if (!keptUnsent.isEmpty() || renamedHere) {
        // What the server has not got stays newer than its copy, so a push sends it, and a turn
        // stays after the sync time even when this clock is behind the server's. Only turns this
        // device wrote are kept so: other devices' times never date the chat.
        updatedAt = chat.updatedAt + 1;
        for (const auto &message : std::as_const(keptUnsent)) {
            if (milliseconds(message->createdAt()) <= chat.updatedAt)
                message->setCreatedAt(date(chat.updatedAt + 1));
            updatedAt = std::max(updatedAt, milliseconds(message->createdAt()));
        }
    }
    row->setUpdatedAt(date(updatedAt));
    row->setSyncAccount(account);
    row->setSyncID(chat.id);
    if (!chat.source.isEmpty())
        row->setSyncSource(chat.source);
    if (!row->kindRaw())
        row->setKindRaw(chatKind);
    return row->id();
}

void ChatStore::keepAheadOfSync(const QSet<QUuid> &ids)
{
    bool moved = false;
    for (const QUuid &id : ids) {
        const auto rows = fetchConversations(id);
        for (const auto &row : rows) {
            const auto synced = row->syncedAt();
            if (synced && row->updatedAt() <= *synced) {
                row->setUpdatedAt(synced->addMSecs(1));
                moved = true;
            }
        }
    }
    if (moved)
        saveContext();
}

void ChatStore::deleteFromSync(const QUuid &localID)
{
    PendingDeletion deletion;
    if (!deleteUnsaved(localID, deletion))
        return;
    m_pendingDeletions.append(std::move(deletion));
    saveContext();
}

bool ChatStore::deleteUnsaved(const QUuid &localID, PendingDeletion &deletion)
{
    const auto rows = fetchConversations(localID);
    QStringList media;
    try {
        for (const auto &row : rows)
            media.append(m_context->messageMediaFilenames(*row));
    } catch (const PersistenceError &error) {
        readFailed(error);
        return false;
    }
    for (const auto &row : rows)
        m_context->deleteObject(row);
    deletion.mediaFiles.append(media);
    return true;
}

void ChatStore::moveAhead(const QUuid &localID, qint64 serverTime)
{
    const auto rows = fetchConversations(localID);
    for (const auto &row : rows)
        row->setUpdatedAt(date(std::max(milliseconds(row->updatedAt()), serverTime) + 1));
    if (!rows.isEmpty())
        saveContext();
}

void ChatStore::clearSyncMarkers(const QString &account)
{
    FetchDescriptor ofAccount;
    ofAccount.predicate = {{StoredConversation::SyncAccount, FetchCondition::Equal, account}};
    QList<std::shared_ptr<StoredConversation>> rows;
    try {
        rows = m_context->fetch<StoredConversation>(ofAccount);
    } catch (const PersistenceError &) {
        return; // nothing read, nothing to clear
    }
    for (const auto &row : std::as_const(rows))
        row->setSyncedAt(std::nullopt);
    saveContext();
}

void ChatStore::keepAfterLastSync(StoredConversation &row, const QList<std::shared_ptr<StoredMessage>> &added)
{
    const auto synced = row.syncedAt();
    if (!synced)
        return;
    const QDateTime after = synced->addMSecs(1);
    if (row.updatedAt() < after)
        row.setUpdatedAt(after);
    for (const auto &message : added) {
        if (message->createdAt() < after)
            message->setCreatedAt(after);
    }
}
