// The last step of a sync round: every changed conversation of the account goes up, and the
// server's refusals and conflicts are settled.
#include "sync/ChatSync.h"

#include "core/Log.h"
#include "core/Uuid.h"
#include "sync/ChatStoreSync.h"
#include "store/StoredConversation.h"

using namespace Qt::StringLiterals;

namespace {
const QString source = u"mac"_s;
}

QCoro::Task<std::optional<QString>> ChatSync::push(QString account)
{
    QPointer<ChatSync> self(this);
    std::optional<QString> limit;
    std::optional<QString> refusal;
    const QList<ChatStore::SyncCandidate> candidates = store().changedSyncCandidates();
    for (const ChatStore::SyncCandidate &candidate : candidates) {
        const LocalChatState &state = candidate.state;
        if (!state.syncable || (state.account && *state.account != account))
            continue;
        if (state.syncedAt && *state.syncedAt >= state.updatedAt)
            continue;
        if (isBusy(candidate.id))
            continue;
        const auto refused = m_refusals.constFind(candidate.id);
        if (refused != m_refusals.cend() && refused->updatedAt == state.updatedAt) {
            if (!refusal)
                refusal = refused->why;
            continue;
        }
        // At the limit only chats the server already holds still go up.
        if (!state.syncedAt && limit)
            continue;
        auto sending = send(candidate.id, account, true);
        const Sent sent = co_await std::move(sending);
        if (!self)
            co_return std::nullopt;
        switch (sent.kind) {
        case Sent::Kind::TooManyChats:
            limit = sent.text;
            break;
        case Sent::Kind::Refused:
            m_refusals.insert(candidate.id, Refusal{sent.updatedAt, sent.text});
            if (!refusal)
                refusal = sent.text;
            break;
        case Sent::Kind::Done:
            m_refusals.remove(candidate.id);
            break;
        }
    }
    co_return limit ? limit : refusal;
}

QCoro::Task<ChatSync::Sent> ChatSync::send(QUuid localID, QString account, bool retrying)
{
    QPointer<ChatSync> self(this);
    auto draft = store().syncDraft(localID, source);
    if (!draft)
        co_return Sent{};
    if (retrying) {
        // A chat that was in step: another device's round may have changed the server's copy
        // since this one pulled, and an upload of this copy, later by time, would replace it.
        auto catchingUp = catchUp(localID, draft->id, account);
        const bool current = co_await std::move(catchingUp);
        if (!self || !current)
            co_return Sent{};
        draft = store().syncDraft(localID, source);
        if (!draft)
            co_return Sent{};
    }
    // A long chat is cut to the server's limits on the thread pool.
    auto building = ChatSyncFormat::chatInBackground(std::move(*draft));
    const std::optional<SyncedChat> form = co_await std::move(building);
    if (!self || !form)
        co_return Sent{};
    throwIfTurnedOff();
    auto sending = ChatSyncAPI::send("PUT", u"/chats/"_s + form->id, form->encoded(), account, m_server);
    const ChatSyncAPI::Response response = co_await std::move(sending);
    if (!self)
        co_return Sent{};
    throwIfTurnedOff();
    switch (response.status) {
    case 200: {
        // In step as uploaded: a change made meanwhile is later and goes up next round.
        const auto rows = store().fetchConversations(localID);
        // Deleted here while it went up: the server's new copy must go as well.
        if (rows.isEmpty())
            deletedDuringRequest(form->id, account);
        for (const auto &row : rows) {
            row->setSyncAccount(account);
            row->setSyncID(form->id);
            row->setSyncedAt(ChatSyncFormat::date(form->updatedAt));
        }
        if (store().saveContext())
            forgetRename(localID, form->updatedAt);
        co_return Sent{};
    }
    case 409: {
        const auto code = ChatSyncAPI::code(response.body);
        if (code == u"newer_on_server"_s) {
            auto settling = settleConflict(localID, *form, account, retrying);
            co_return co_await std::move(settling);
        }
        if (code == u"too_many_chats"_s) {
            co_return Sent{Sent::Kind::TooManyChats, 0,
                           ChatSyncAPI::message(response.body)
                               .value_or(u"Your account keeps as many chats in sync as it can. Delete some to make room."_s)};
        }
        throw ChatSyncAPI::StatusFailure(409);
    }
    case 400:
    case 413: {
        const QString reason = ChatSyncAPI::message(response.body)
                                   .value_or(u"the server refused it ("_s + QString::number(response.status) + u')');
        co_return Sent{Sent::Kind::Refused, form->updatedAt, u"“"_s + form->title + u"” can't be synced: "_s + reason};
    }
    default:
        throw ChatSyncAPI::StatusFailure(response.status);
    }
}

QCoro::Task<bool> ChatSync::catchUp(QUuid localID, QString syncID, QString account)
{
    QPointer<ChatSync> self(this);
    const auto local = store().syncCandidate(syncID);
    if (!local || local->id != localID || !local->state.syncedAt)
        co_return true;
    const qint64 syncedAt = *local->state.syncedAt;
    throwIfTurnedOff();
    auto sending = ChatSyncAPI::send("GET", u"/chats/"_s + syncID, std::nullopt, account, m_server);
    const ChatSyncAPI::Response response = co_await std::move(sending);
    if (!self)
        co_return false;
    throwIfTurnedOff();
    if (response.status == 404)
        co_return true;
    if (response.status != 200)
        throw ChatSyncAPI::StatusFailure(response.status);
    const SyncedChat copy = SyncedChat::decode(response.body);
    // Unmoved since this device last saw it, or deleted there (the upload settles that as before).
    if (copy.updatedAt == syncedAt || copy.deleted.value_or(false))
        co_return true;
    // Read afresh after the download: a run may have started in it, or the user deleted it.
    if (isBusy(localID) || store().fetchConversations(localID).isEmpty())
        co_return false;
    // The server's turns with those made here: the merge goes up, if anything of this device's is left.
    const auto applied = apply(copy, account);
    if (!applied)
        co_return false;
    tellViewersApplied({*applied}, {});
    const auto now = store().syncCandidate(syncID);
    co_return now && now->id == localID && now->state.syncable;
}

QCoro::Task<ChatSync::Sent> ChatSync::settleConflict(QUuid localID, SyncedChat uploaded, QString account, bool retrying)
{
    QPointer<ChatSync> self(this);
    const auto local = store().syncCandidate(uploaded.id);
    throwIfTurnedOff();
    auto sending = ChatSyncAPI::send("GET", u"/chats/"_s + uploaded.id, std::nullopt, account, m_server);
    const ChatSyncAPI::Response response = co_await std::move(sending);
    if (!self)
        co_return Sent{};
    throwIfTurnedOff();
    if (response.status != 200)
        co_return Sent{};
    std::optional<SyncedChat> copy;
    try {
        copy = SyncedChat::decode(response.body);
    } catch (const SyncFormatError &) {
        co_return Sent{}; // left for the next round
    }
    if (store().fetchConversations(localID).isEmpty()) {
        // Deleted here during the download: nothing to take, and the server's copy must go.
        if (!copy->deleted.value_or(false))
            deletedDuringRequest(uploaded.id, account);
        co_return Sent{};
    }
    const bool neverSynced = !local || !local->state.syncedAt;
    if (copy->deleted.value_or(false) && neverSynced) {
        if (retrying) {
            // Made here after the server's copy was deleted: it goes up once more, newer than that.
            store().moveAhead(localID, copy->updatedAt);
            auto again = send(localID, account, false);
            co_return co_await std::move(again);
        }
        // The server holds it deleted again: it stays here, unsynced, and this version is not
        // sent again; the user is told why.
        logLine(u"ChatSync", u"kept chat "_s + uuidText(localID) + u" here: the server holds it deleted"_s);
        co_return Sent{Sent::Kind::Refused, uploaded.updatedAt,
                       u"“"_s + uploaded.title + u"” can't be synced: it was deleted on another device."_s};
    }
    // A run writing into the chat would lose its turns: it waits for the next round.
    if (isBusy(localID))
        co_return Sent{};
    const auto applied = apply(*copy, account);
    if (applied)
        tellViewersApplied({*applied}, {});
    else if (store().fetchConversations(localID).isEmpty())
        tellViewersApplied({}, {localID});
    co_return Sent{};
}
