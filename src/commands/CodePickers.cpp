// What the Code-mode sheets ask of the view model: the recent chats to resume and the model chosen
// in the model sheet.
#include "chat/ChatViewModel.h"

#include "code/TerminalChatStore.h"
#include "code/TranscriptMarkdown.h"
#include "core/RelativeTime.h"

#include <QLocale>
#include <QSet>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {
// The plural is the word plus "s" for any count but one: 0 gives "0 messages", 1 gives "1
// message". It suits only words with a regular English plural. Digits are grouped as the default
// locale does it.
QString counted(qsizetype count, const QString &word)
{
    return QLocale().toString(count) + u' ' + word + (count == 1 ? QString() : u"s"_s);
}
} // namespace

// Takes up to the limit from each of the two stores, because either one alone may hold all the
// newest chats. The merged rows are then freed of duplicates, sorted and cut, in that order.
QList<ChatViewModel::RecentChat> ChatViewModel::recentChats(qsizetype limit)
{
    if (limit <= 0)
        return {};
    QList<RecentChat> rows;
    for (const ChatStore::Summary &summary : m_store->recent(limit))
        rows.append({summary.id, summary.title, summary.updatedAt, counted(summary.messageCount, u"message"_s), false});
    const auto &entries = m_services.terminalChats.entries();
    for (qsizetype i = 0; i < std::min(limit, entries.size()); ++i) {
        const TerminalChatStore::Entry &entry = entries.at(i);
        rows.append({entry.id, entry.title, entry.updated,
                     counted(entry.exchanges, u"exchange"_s) + u" \u00B7 "_s
                         + TranscriptMarkdown::abbreviatingHome(entry.workspace),
                     true});
    }
    // A chat found in both stores keeps its first row, the one from m_store, even when the
    // terminal entry has a later time. This must run before the sort, which would mix the two
    // sources.
    QSet<QUuid> seen;
    rows.erase(std::remove_if(rows.begin(), rows.end(),
                              [&seen](const RecentChat &row) {
                                  if (seen.contains(row.id))
                                      return true;
                                  seen.insert(row.id);
                                  return false;
                              }),
               rows.end());
    // Newest first. The sort is stable, so chats with equal times keep the order they were added
    // in, m_store rows ahead of terminal ones.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const RecentChat &left, const RecentChat &right) { return left.updated > right.updated; });
    // With a limit of 5 there can be 10 rows here, so the cut has to follow the sort to drop the
    // oldest.
    if (rows.size() > limit)
        rows.resize(limit);
    return rows;
}

QVariantList ChatViewModel::recentChatRows(int limit)
{
    QVariantList rows;
    // Read once, so the relative times of all rows are measured from the same moment.
    const QDateTime now = QDateTime::currentDateTime();
    for (const RecentChat &row : recentChats(limit)) {
        rows.append(QVariantMap{{u"id"_s, row.id.toString(QUuid::WithoutBraces)},
                                {u"title"_s, row.title},
                                {u"updated"_s, row.updated},
                                {u"when"_s, RelativeTime::named(row.updated, now)},
                                {u"detail"_s, row.detail},
                                {u"isTerminal"_s, row.isTerminal}});
    }
    return rows;
}

void ChatViewModel::resumeChat(const QString &id)
{
    // The sheet closes before the other chat opens.
    setResumePickerPending(false);
    // Text that is not a UUID parses to a null one; the sheet has then closed and the current chat
    // stays.
    const QUuid chosen = QUuid::fromString(id);
    if (!chosen.isNull())
        select(chosen);
}

QString ChatViewModel::currentConversationText() const
{
    return m_currentConversationID ? m_currentConversationID->toString(QUuid::WithoutBraces) : QString();
}

void ChatViewModel::pickModel(AIModel model)
{
    // Closed before the comparison, so picking the model already in use also dismisses the sheet,
    // but adds nothing to the chat.
    setModelPickerPending(false);
    if (model == m_selectedModel)
        return;
    setSelectedModel(model);
    // Echoed before the reply is appended, so the chat reads as a typed command followed by its
    // answer.
    echo(SlashCommand(CodeCommand::Model), QString(), true);
    ChatMessage reply(MessageRole::Assistant, SessionReplies::modelPicked(model));
    reply.isLocal = true;
    appendMessage(reply);
    persist(false);
}

void ChatViewModel::pickModelNamed(const QString &slug)
{
    // An unknown slug changes no model but must still close the sheet; on the other path pickModel
    // closes it.
    if (const std::optional<AIModel> model = fromRaw<AIModel>(slug))
        pickModel(*model);
    else
        setModelPickerPending(false);
}
