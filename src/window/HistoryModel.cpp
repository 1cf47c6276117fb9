/*
 * Merges the stored conversations and, in Code mode, the terminal chats into one list, newest
 * first, and keeps it current with row changes small enough for a view to follow. Changes of mode,
 * account, terminal chats or the store from outside lead to rebuild(), which reads the store
 * again, works out the wanted rows with rows() and has apply() turn the shown list into them. A
 * save takes a shorter way: followSave() puts the few conversations written in place through
 * place(), and falls back to rebuild() when that cannot settle the outcome. Date texts are made
 * when first read or at the minute's refresh, and kept with their row.
 */
#include "window/HistoryModel.h"

#include "chat/ChatViewModel.h"
#include "code/TranscriptMarkdown.h"
#include "core/Log.h"
#include "store/ChatStore.h"
#include "store/StoredConversation.h"
#include "sync/ChatSync.h"
#include "window/RelativeDate.h"

#include <QFileInfo>
#include <QScopeGuard>
#include <QSet>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {
// Rows added, removed or moved one by one beyond this many: the list is another one, and a
// reset is cheaper for the view than the single changes.
constexpr qsizetype changesBeforeReset = 64;
constexpr auto dateRefresh = std::chrono::minutes(1);
// Conversations one save may write and still be followed row by row.
constexpr qsizetype followedPerSave = 16;
} // namespace

// An empty `now` means the system clock; a given one decides what every date text is measured
// against.
HistoryModel::HistoryModel(ChatViewModel &viewModel, ChatSync &sync, TerminalChatStore &terminalChats, Clock now,
                           QObject *parent)
    : QAbstractListModel(parent)
    , m_viewModel(viewModel)
    , m_store(viewModel.store())
    , m_sync(sync)
    , m_terminalChats(terminalChats)
    , m_now(now ? std::move(now) : Clock([] { return QDateTime::currentDateTime(); }))
{
    ModelContext &context = m_store.context();
    // Only this signal says which conversations changed, so only it can be followed row by row;
    // the others below lead to a full rebuild.
    connect(&context, &ModelContext::conversationsSaved, this, &HistoryModel::followSave);
    connect(&context, &ModelContext::externalChangesNoticed, this, &HistoryModel::rebuild);
    connect(&m_sync, &ChatSync::accountUpdated, this, &HistoryModel::rebuild);
    connect(&m_terminalChats, &TerminalChatStore::entriesChanged, this, &HistoryModel::rebuild);
    connect(&m_terminalChats, &TerminalChatStore::conversationsFolderChanged, this, &HistoryModel::rebuild);
    connect(&m_viewModel, &ChatViewModel::modeChanged, this, &HistoryModel::rebuild);
    m_dateTimer.setInterval(dateRefresh);
    connect(&m_dateTimer, &QTimer::timeout, this, &HistoryModel::refreshDates);
    m_dateTimer.start();
    rebuild();
}

// Works from its arguments alone. `stored` must come newest first: without terminal rows nothing
// is sorted here, and of two copies of an id the first one wins.
QList<HistoryModel::Row> HistoryModel::rows(const QList<Stored> &stored, const std::optional<QString> &syncAccount,
                                            const QList<TerminalChatStore::Entry> &terminalEntries, AppMode mode)
{
    QList<Row> rows;
    rows.reserve(stored.size());
    QSet<QUuid> seen;
    seen.reserve(stored.size());
    for (const Stored &conversation : stored) {
        // Hidden only when both accounts are known and differ: with account A signed in, a
        // conversation of B is left out and one without an account stays. Skipped before its id is
        // noted, so it hides neither another copy nor a terminal chat of the same id.
        if (syncAccount && conversation.syncAccount && *conversation.syncAccount != *syncAccount)
            continue;
        if (seen.contains(conversation.id))
            continue;
        seen.insert(conversation.id);
        rows.append({conversation.id, conversation.title, conversation.updatedAt, false, {}});
    }
    if (mode != AppMode::Code)
        return rows;
    const qsizetype storedCount = rows.size();
    for (const TerminalChatStore::Entry &entry : terminalEntries) {
        // A stored conversation that shows wins over a terminal chat of the same id.
        if (seen.contains(entry.id))
            continue;
        seen.insert(entry.id);
        rows.append({entry.id, entry.title, entry.updated, true, entry.workspace});
    }
    // Stable, so stored rows, appended first, stay ahead of terminal rows of the same date.
    // place() counts on this same order.
    if (rows.size() > storedCount)
        std::stable_sort(rows.begin(), rows.end(), [](const Row &left, const Row &right) { return left.date > right.date; });
    return rows;
}

// The last part of the path: "/work/site" gives "site". A path that is empty or ends in a slash
// has no such part and gives "terminal".
QString HistoryModel::folderName(const QString &workspace)
{
    const QString name = QFileInfo(workspace).fileName();
    return name.isEmpty() ? u"terminal"_s : name;
}

QString HistoryModel::terminalHelp(const QString &workspace)
{
    return u"From the Vantry terminal app \u00B7 "_s + TranscriptMarkdown::abbreviatingHome(workspace);
}

// Each control character or Unicode line or paragraph separator becomes one space, so the length
// stays the same: a tab gives one space, a carriage return with a line feed two.
QString HistoryModel::oneLine(const QString &text)
{
    QString line = text;
    for (QChar &character : line) {
        if (character.category() == QChar::Other_Control || character == QChar::LineSeparator
            || character == QChar::ParagraphSeparator)
            character = u' ';
    }
    return line;
}

// A flat list: a row has no children, so any valid parent has none.
int HistoryModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant HistoryModel::data(const QModelIndex &index, int role) const
{
    // Refuses an index that is invalid, past the end or from another model, so the at() below
    // stays in range.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Shown &shown = m_rows.at(index.row());
    switch (role) {
    case ChatIdRole:
        return shown.row.id.toString(QUuid::WithoutBraces);
    case TitleRole:
        return oneLine(shown.row.title);
    case IsTerminalRole:
        return shown.row.isTerminal;
    case DateTextRole:
        return dateText(shown);
    case FolderRole:
        return shown.row.isTerminal ? oneLine(folderName(shown.row.workspace)) : QString();
    case HelpRole:
        return shown.row.isTerminal ? oneLine(terminalHelp(shown.row.workspace)) : QString();
    default:
        return {};
    }
}

QHash<int, QByteArray> HistoryModel::roleNames() const
{
    static const QHash<int, QByteArray> names{
        {ChatIdRole, "chatId"},           {TitleRole, "title"},   {IsTerminalRole, "isTerminal"},
        {DateTextRole, "dateText"}, {FolderRole, "folder"}, {HelpRole, "help"},
    };
    return names;
}

QList<HistoryModel::Row> HistoryModel::historyRows() const
{
    QList<Row> rows;
    rows.reserve(m_rows.size());
    for (const Shown &shown : m_rows)
        rows.append(shown.row);
    return rows;
}

// Looks in the rows first, so a terminal chat that the mode or a stored conversation hides gives
// none. The entry itself comes from the terminal store as it is now, as a copy.
std::optional<TerminalChatStore::Entry> HistoryModel::terminalEntry(const QUuid &id) const
{
    const bool listed = std::any_of(m_rows.cbegin(), m_rows.cend(),
                                    [&id](const Shown &shown) { return shown.row.isTerminal && shown.row.id == id; });
    if (!listed)
        return std::nullopt;
    const auto &entries = m_terminalChats.entries();
    const auto found =
        std::find_if(entries.cbegin(), entries.cend(), [&id](const TerminalChatStore::Entry &entry) { return entry.id == id; });
    if (found == entries.cend())
        return std::nullopt;
    return *found;
}

void HistoryModel::followSave(const QList<std::shared_ptr<StoredConversation>> &inserted,
                              const QList<std::shared_ptr<StoredConversation>> &updated,
                              const QList<std::shared_ptr<StoredConversation>> &deleted)
{
    if (inserted.isEmpty() && updated.isEmpty() && deleted.isEmpty())
        return;
    // A save of 16 conversations is still followed; 17 rebuild the list, and so does any save
    // while the list is empty.
    if (m_rows.isEmpty() || inserted.size() + updated.size() + deleted.size() > followedPerSave) {
        rebuild();
        return;
    }
    const qsizetype before = m_rows.size();
    // Set before any row changes, as update() makes date texts with it.
    m_zone = QTimeZone::systemTimeZone();
    const auto followed = [this](const QList<std::shared_ptr<StoredConversation>> &conversations, bool isNew,
                                 bool isDeleted) {
        for (const auto &conversation : conversations) {
            const QUuid id = conversation->id();
            // A second copy of an id, or a row that may stand for another copy: only the whole
            // list says which copy shows.
            if (m_repeatedIds.contains(id) || (isNew && m_storedIds.contains(id)))
                return false;
            if (!place(*conversation, isDeleted))
                return false;
            // Keeps the set matching the store, hidden conversations included, so the next save
            // can be judged without reading the store again.
            if (isNew)
                m_storedIds.insert(id);
            if (isDeleted)
                m_storedIds.remove(id);
        }
        return true;
    };
    // Deletions go first: an id deleted and inserted in one save has then left m_storedIds and is
    // not taken for a second copy. The first failure stops the rest, and the rebuild below works
    // from whatever rows are there by then.
    const bool followedAll =
        followed(deleted, false, true) && followed(updated, false, false) && followed(inserted, true, false);
    if (m_rows.size() != before)
        Q_EMIT countChanged();
    if (!followedAll)
        rebuild();
}

// Adds, moves, changes or removes the one stored row of this conversation. False means that this
// conversation alone cannot settle what shows; no row has been touched then, and the caller must
// rebuild.
bool HistoryModel::place(const StoredConversation &conversation, bool deleted)
{
    const QUuid id = conversation.id();
    // In Code mode a terminal chat of the same id shows when no stored one does.
    if (m_viewModel.mode() == AppMode::Code) {
        const auto &entries = m_terminalChats.entries();
        if (std::any_of(entries.cbegin(), entries.cend(), [&id](const auto &entry) { return entry.id == id; }))
            return false;
    }
    const std::optional<QString> account = m_sync.account();
    const std::optional<QString> owner = conversation.syncAccount();
    // The same account rule as in rows(); the two must agree, or a save and a rebuild would show
    // different lists.
    const bool shows = !deleted && !(account && owner && *owner != *account);
    const auto found = std::find_if(m_rows.cbegin(), m_rows.cend(),
                                    [&id](const Shown &shown) { return !shown.row.isTerminal && shown.row.id == id; });
    const qsizetype from = found == m_rows.cend() ? -1 : qsizetype(found - m_rows.cbegin());
    if (!shows) {
        if (from >= 0) {
            beginRemoveRows({}, int(from), int(from));
            m_rows.remove(from);
            endRemoveRows();
        }
        return true;
    }
    const Row row{id, conversation.title(), conversation.updatedAt(), false, {}};
    // Newest first; a stored row goes after the stored rows of its date and ahead of terminal ones.
    qsizetype to = 0;
    // Counts the rows that go ahead, leaving out the row itself, so `to` is its index once it is
    // taken out. Stopping at the first row that does not go ahead relies on the list being sorted.
    // With dates 9, 7, 5, 3, the last row changed to 8 passes only the 9 and gets `to` = 1.
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        if (i == from)
            continue;
        const Row &other = m_rows.at(i).row;
        if (other.date > row.date || (other.date == row.date && !other.isTerminal))
            ++to;
        else
            break;
    }
    if (from < 0) {
        beginInsertRows({}, int(to), int(to));
        m_rows.insert(to, Shown{row, std::nullopt});
        endInsertRows();
        return true;
    }
    if (from != to) {
        // Qt wants the destination as the row to land in front of, counted before the move. Going
        // down from 0 to 2 therefore passes 3, while going up passes `to` itself. Equal positions
        // are kept out above, as Qt refuses such a move.
        beginMoveRows({}, int(from), int(from), {}, int(to > from ? to + 1 : to));
        m_rows.move(from, to);
        endMoveRows();
    }
    // The row is at `to` by now but still holds its old values.
    if (!(m_rows.at(to).row == row))
        update(to, row);
    return true;
}

// Reads the stored conversations newest first, as rows() needs them, and refills both id sets
// along the way. The sets cover every account, not just the rows shown. After an error it logs and
// returns what was read until then, which may be nothing.
QList<HistoryModel::Stored> HistoryModel::storedConversations()
{
    FetchDescriptor newest;
    newest.sortBy = {{StoredConversation::UpdatedAt, false}};
    QList<Stored> stored;
    m_storedIds.clear();
    m_repeatedIds.clear();
    try {
        // The listed columns alone: no object per conversation.
        const FetchedValues rows = m_store.context().fetchValues(
            StoredConversation::entityDescription(), newest,
            {StoredConversation::Id, StoredConversation::Title, StoredConversation::UpdatedAt, StoredConversation::SyncAccount});
        stored.reserve(rows.size());
        m_storedIds.reserve(rows.size());
        for (qsizetype i = 0; i < rows.size(); ++i) {
            // The columns come in the order asked for above. A null account must stay "none"
            // rather than an empty string, as rows() would compare the latter with the signed-in
            // account.
            const QVariant &account = rows.at(i, 3);
            stored.append({storevalue::toUuid(rows.at(i, 0)), rows.at(i, 1).toString(), storevalue::toDate(rows.at(i, 2)),
                           account.isNull() ? std::nullopt : std::optional(account.toString())});
            if (m_storedIds.contains(stored.constLast().id))
                m_repeatedIds.insert(stored.constLast().id);
            m_storedIds.insert(stored.constLast().id);
        }
    } catch (const PersistenceError &error) {
        logLine(u"HistoryModel", u"the conversations could not be listed: "_s + error.detail(), LogLevel::Warning);
    }
    return stored;
}

// Works from the whole state, so it can be called after any change; when nothing differs, it emits
// no signal.
void HistoryModel::rebuild()
{
    const AppMode mode = m_viewModel.mode();
    const bool offers = mode == AppMode::Code && m_terminalChats.needsAccess();
    apply(rows(storedConversations(), m_sync.account(), m_terminalChats.entries(), mode));
    if (m_offersTerminalAccess != offers) {
        m_offersTerminalAccess = offers;
        Q_EMIT offersTerminalAccessChanged();
    }
}

// Made on first reading and kept until update(), reset() or refreshDates() replaces it. The zone
// is the one last taken for the whole list, not looked up for each row.
QString HistoryModel::dateText(const Shown &shown) const
{
    if (!shown.dateText)
        shown.dateText = RelativeDate::text(shown.row.date, m_now(), m_zone);
    return *shown.dateText;
}

// Drops the date texts made so far. It leaves countChanged to the guard in apply().
void HistoryModel::reset(const QList<Row> &rows)
{
    beginResetModel();
    m_rows.clear();
    m_rows.reserve(rows.size());
    for (const Row &row : rows)
        m_rows.append(Shown{row, std::nullopt});
    endResetModel();
}

// Turns the shown rows into `rows` by removals, then insertions, moves and changes in place. Each
// id may occur only once in `rows`, as rows() ensures; the search for a moved row below depends on
// it.
void HistoryModel::apply(const QList<Row> &rows)
{
    const qsizetype before = m_rows.size();
    m_zone = QTimeZone::systemTimeZone();
    // Runs on each way out, after the model's own signals have ended.
    const auto finish = qScopeGuard([this, before] {
        if (m_rows.size() != before)
            Q_EMIT countChanged();
    });
    // A first fill.
    if (m_rows.isEmpty() && !rows.isEmpty()) {
        reset(rows);
        return;
    }

    QSet<QUuid> kept;
    kept.reserve(rows.size());
    for (const Row &row : rows)
        kept.insert(row.id);
    QSet<QUuid> present;
    present.reserve(m_rows.size());
    for (const Shown &shown : std::as_const(m_rows))
        present.insert(shown.row.id);
    // Ids gone and ids new count together: 40 gone and 30 new make 70 and reset the list. Rows
    // that only moved are not counted here.
    qsizetype changes = 0;
    for (const QUuid &id : std::as_const(kept))
        changes += present.contains(id) ? 0 : 1;
    for (const QUuid &id : std::as_const(present))
        changes += kept.contains(id) ? 0 : 1;
    // Another list altogether (a mode switch in or out of the terminal chats).
    if (changes > changesBeforeReset) {
        reset(rows);
        return;
    }

    // Rows whose ids are gone, from the end so the earlier indexes hold.
    for (qsizetype last = m_rows.size() - 1; last >= 0;) {
        if (kept.contains(m_rows.at(last).row.id)) {
            --last;
            continue;
        }
        // Neighbouring rows go in one removal: of A, b, c, D with b and c gone, rows 1 to 2 are
        // removed at once and the search goes on at 0.
        qsizetype first = last;
        while (first > 0 && !kept.contains(m_rows.at(first - 1).row.id))
            --first;
        beginRemoveRows({}, int(first), int(last));
        m_rows.remove(first, last - first + 1);
        endRemoveRows();
        last = first - 1;
    }

    // Then each position in turn: the same row (changed or not), a row moved up from further down,
    // or a new row.
    int moves = 0;
    // Before each turn, the rows ahead of `i` are already as wanted. None is left over at the end,
    // as every row whose id is not wanted went above.
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const Row &row = rows.at(i);
        if (i < m_rows.size() && m_rows.at(i).row.id == row.id) {
            if (!(m_rows.at(i).row == row))
                update(i, row);
            continue;
        }
        if (!present.contains(row.id)) {
            beginInsertRows({}, int(i), int(i));
            m_rows.insert(i, Shown{row, std::nullopt});
            endInsertRows();
            continue;
        }
        // Rows only move up, so one row sinking to the bottom costs a move for each row it passes:
        // A, B, C to B, C, A takes two. The 65th move gives up and resets.
        if (++moves > changesBeforeReset) {
            reset(rows);
            return;
        }
        // The row is surely further down: it was shown before, its id is wanted so it was not
        // removed, and the positions up to `i` hold other ids.
        qsizetype from = i + 1;
        while (m_rows.at(from).row.id != row.id)
            ++from;
        beginMoveRows({}, int(from), int(from), {}, int(i));
        m_rows.move(from, i);
        endMoveRows();
        --i; // Looked at again: the moved row may also have changed.
    }
}

// Replaces the row at `i`, which must already be in its place, and tells the view only the roles
// whose values differ.
void HistoryModel::update(qsizetype i, const Row &updated)
{
    Shown &shown = m_rows[i];
    QList<int> roles;
    if (shown.row.title != updated.title)
        roles.append(TitleRole);
    // A date text nobody has read yet is made from the new date when asked.
    std::optional<QString> text;
    // Another date may still read the same, and the view is told only when the text differs.
    if (shown.dateText && shown.row.date != updated.date) {
        text = RelativeDate::text(updated.date, m_now(), m_zone);
        if (*text != *shown.dateText)
            roles.append(DateTextRole);
    } else if (shown.dateText) {
        // Carried over, as the whole entry is replaced below.
        text = shown.dateText;
    }
    if (shown.row.isTerminal != updated.isTerminal)
        roles.append(IsTerminalRole);
    // Both texts are made from the workspace, and only for terminal rows.
    if (shown.row.isTerminal != updated.isTerminal || shown.row.workspace != updated.workspace)
        roles.append({FolderRole, HelpRole});
    shown = Shown{updated, std::move(text)};
    // An empty role list would tell the view that all roles changed, so nothing is sent when no
    // role did.
    if (!roles.isEmpty())
        Q_EMIT dataChanged(index(int(i)), index(int(i)), roles);
}

void HistoryModel::refreshDates()
{
    // Taken afresh, so a change of the system's time zone shows at the next tick.
    m_zone = QTimeZone::systemTimeZone();
    // Taken once, so all rows are measured against the same moment.
    const QDateTime now = m_now();
    qsizetype first = -1;
    qsizetype last = -1;
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        const Shown &shown = m_rows.at(i);
        QString text = RelativeDate::text(shown.row.date, now, m_zone);
        // A text nobody has read yet has changed for no one.
        const bool changed = shown.dateText && text != *shown.dateText;
        shown.dateText = std::move(text);
        if (!changed)
            continue;
        if (first < 0)
            first = i;
        last = i;
    }
    // One signal spans the first to the last changed row: with rows 2 and 5 changed, 3 and 4 are
    // read again too.
    if (first >= 0)
        Q_EMIT dataChanged(index(int(first)), index(int(last)), {DateTextRole});
}
