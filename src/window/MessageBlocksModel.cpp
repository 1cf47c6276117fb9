/*
 * Flattens a list of messages into one list of rows: a user's message gives a row per text piece,
 * a reply gives a head row followed by its blocks, and any other message gives one row. A table of
 * start rows, one entry longer than the message list, translates between the two, and its last
 * entry is the total. Signals from the messages model and from each reply's own blocks model are
 * turned into row signals here. Between each begin and end call the records and the table must be
 * brought up to date, since views read them as soon as the end call signals.
 */
#include "MessageBlocksModel.h"

#include "MessagesModel.h"
#include "rendering/ReplyBlocksModel.h"
#include "rendering/TextPieces.h"

#include <algorithm>
#include <utility>

// Records live on the heap behind unique pointers, so their addresses hold while the list shifts;
// the connections made in followBlocks keep a plain pointer to theirs.
struct MessageBlocksModel::Message {
    // The layout its rows were made for.
    MessagesModel::Layout layout = MessagesModel::Layout::User;
    // A reply's blocks; none for any other message.
    std::unique_ptr<ReplyBlocksModel> blocks;
    // A user's text, and its pieces (views into it), a row each: a long message is laid out
    // only where it is seen. An empty text is one empty piece.
    QString text;
    QList<QStringView> pieces;
    // Its row in the messages model, kept by renumber.
    int index = 0;
    // The reply's rows as passed on so far.
    int blockCount = 0;
    // Its reply's signals are passed on (not while its rows are first made).
    bool live = false;
    // It has no rows: only while its layout changes.
    bool absent = false;
};

namespace {

using Layout = MessagesModel::Layout;

// Block roles are recognised by range, so the roles of ReplyBlocksModel have to stay consecutive
// between these two.
constexpr int firstBlockRole = ReplyBlocksModel::KindRole;
constexpr int lastBlockRole = ReplyBlocksModel::JoinsBelowRole;

// Moves a role of the messages model into a range of its own, clear of the block roles:
// Qt::UserRole + 3 becomes messageRoleBase + 3. The end of data does the reverse.
int messageRole(int role)
{
    return MessageBlocksModel::messageRoleBase + (role - Qt::UserRole);
}

MessageBlocksModel::RowKind rowKindOf(Layout layout)
{
    switch (layout) {
    case Layout::User:
        return MessageBlocksModel::RowKind::User;
    case Layout::LocalUserLine:
        return MessageBlocksModel::RowKind::LocalUserLine;
    case Layout::Reply:
        return MessageBlocksModel::RowKind::ReplyHead;
    case Layout::LocalReply:
        return MessageBlocksModel::RowKind::LocalReply;
    }
    return MessageBlocksModel::RowKind::User;
}

} // namespace

MessageBlocksModel::MessageBlocksModel(MessagesModel &messages, QObject *parent)
    : QAbstractListModel(parent)
    , m_messages(&messages)
{
    // A temporary blocks model supplies the names, so they are known even while no reply exists.
    m_roleNames = ReplyBlocksModel().roleNames();
    m_roleNames.insert(RowKindRole, "rowKind");
    m_roleNames.insert(MessageRowRole, "messageRow");
    m_roleNames.insert(FirstOfMessageRole, "firstOfMessage");
    m_roleNames.insert(LastOfMessageRole, "lastOfMessage");
    const QHash<int, QByteArray> messageNames = messages.roleNames();
    for (auto it = messageNames.cbegin(); it != messageNames.cend(); ++it)
        m_roleNames.insert(messageRole(it.key()), it.value());

    // Fills the table before any signal is connected; the handlers and rowCount count on it having
    // at least its leading 0.
    rebuild();

    connect(&messages, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex &, int first, int last) { insertMessages(first, last); });
    // Removal needs both signals: the row range is announced while the table still describes the
    // old messages, and the records go once the messages have.
    connect(&messages, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex &, int first, int last) { aboutToRemoveMessages(first, last); });
    connect(&messages, &QAbstractItemModel::rowsRemoved, this,
            [this](const QModelIndex &, int first, int last) { removeMessages(first, last); });
    connect(&messages, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles) {
                changeMessages(topLeft.row(), bottomRight.row(), roles);
            });
    // Messages that move, or come in another order, are rare enough to start over.
    const auto beginReset = [this] { beginResetModel(); };
    // The reset was opened by the matching signal before the change, so the records are made again
    // from the messages in their new order before views read anything.
    const auto endReset = [this] {
        rebuild();
        endResetModel();
    };
    connect(&messages, &QAbstractItemModel::modelAboutToBeReset, this, beginReset);
    connect(&messages, &QAbstractItemModel::modelReset, this, endReset);
    connect(&messages, &QAbstractItemModel::layoutAboutToBeChanged, this, beginReset);
    connect(&messages, &QAbstractItemModel::layoutChanged, this, endReset);
    connect(&messages, &QAbstractItemModel::rowsAboutToBeMoved, this, beginReset);
    connect(&messages, &QAbstractItemModel::rowsMoved, this, endReset);
}

// Defined here because deleting the records needs the complete Message type.
MessageBlocksModel::~MessageBlocksModel() = default;

void MessageBlocksModel::setLinkColor(const QColor &color)
{
    if (m_linkColor == color)
        return;
    // Stored as well as passed on, because makeMessage gives it to replies that come later.
    m_linkColor = color;
    for (const auto &message : m_list) {
        if (message->blocks)
            message->blocks->setLinkColor(color);
    }
    Q_EMIT linkColorChanged();
}

int MessageBlocksModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_starts.back();
}

// Finds the message and the row's offset within it, then answers by kind of role. With a user's
// message of three pieces and a reply of two blocks the table is 0, 3, 6: row 4 is message 1 at
// offset 1, which is the reply's block 0.
QVariant MessageBlocksModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const int row = index.row();
    const int at = messageOfRow(row);
    const Message &message = *m_list.at(at);
    const int offset = row - m_starts.at(at);
    // Pieces of a user's text answer as if they were joined text blocks, so the first has nothing
    // above it and the last nothing below; the other block roles stay empty.
    if (message.layout == Layout::User && role >= firstBlockRole && role <= lastBlockRole) {
        switch (role) {
        case ReplyBlocksModel::TextRole:
            return message.pieces.at(offset).toString();
        case ReplyBlocksModel::JoinsAboveRole:
            return offset > 0;
        case ReplyBlocksModel::JoinsBelowRole:
            return offset < message.pieces.size() - 1;
        default:
            return {};
        }
    }
    if (role >= firstBlockRole && role <= lastBlockRole) {
        // A head row has no block. Messages without a blocks model, apart from a user's, have just
        // this row, so the blocks used below exist.
        if (offset == 0)
            return {};
        return message.blocks->data(message.blocks->index(offset - 1), role);
    }
    switch (role) {
    case RowKindRole:
        // A block's row reports the block's look as its kind, which is why followBlocks adds this
        // role whenever the look changes.
        if (offset == 0 || message.layout == Layout::User)
            return int(rowKindOf(message.layout));
        return message.blocks->data(message.blocks->index(offset - 1), ReplyBlocksModel::LookRole);
    case MessageRowRole:
        return at;
    case FirstOfMessageRole:
        return offset == 0;
    case LastOfMessageRole:
        return row == m_starts.at(at + 1) - 1;
    default:
        break;
    }
    // Message roles are answered on the head row and on each user piece; rows of a reply's blocks
    // give nothing for them.
    if (role > messageRoleBase && (offset == 0 || message.layout == Layout::User) && m_messages)
        return m_messages->data(m_messages->index(at), role - messageRoleBase + Qt::UserRole);
    return {};
}

QHash<int, QByteArray> MessageBlocksModel::roleNames() const
{
    return m_roleNames;
}

int MessageBlocksModel::rowOfMessage(int messageRow) const
{
    if (messageRow < 0 || messageRow >= int(m_list.size()))
        return -1;
    return m_starts.at(messageRow);
}

// With starts 0, 3, 3, 6, row 3 belongs to message 2: message 1 has no rows, and the search lands
// past it.
int MessageBlocksModel::messageOfRow(int row) const
{
    if (row < 0 || row >= rowCount())
        return -1;
    // The last message starting at or before the row: one without rows is passed over.
    return int(std::upper_bound(m_starts.cbegin(), m_starts.cend(), row) - m_starts.cbegin()) - 1;
}

void MessageBlocksModel::rebuild()
{
    m_list.clear();
    // The leading 0 stays even without messages, so the total can still be read from the last
    // entry.
    m_starts = {0};
    if (!m_messages)
        return;
    const int count = m_messages->rowCount();
    m_list.reserve(count);
    m_starts.reserve(count + 1);
    for (int row = 0; row < count; ++row) {
        m_list.push_back(makeMessage(row));
        m_starts.append(m_starts.back() + rowsOf(*m_list.back()));
    }
}

// Runs after the messages model has the new rows, since their content is read from it. The records
// are made before the insert is announced because the announcement needs their row count.
void MessageBlocksModel::insertMessages(int first, int last)
{
    std::vector<std::unique_ptr<Message>> made;
    made.reserve(last - first + 1);
    int rows = 0;
    for (int row = first; row <= last; ++row) {
        made.push_back(makeMessage(row));
        rows += rowsOf(*made.back());
    }
    const int start = m_starts.at(first);
    beginInsertRows({}, start, start + rows - 1);
    m_list.insert(m_list.begin() + first, std::make_move_iterator(made.begin()), std::make_move_iterator(made.end()));
    // The zeros just make room; renumber fills them from the unchanged start at first. A two-piece
    // message put at 1 into 0, 3, 6 gives 0, 3, 0, 6 and then 0, 3, 5, 8.
    m_starts.insert(first + 1, last - first + 1, 0);
    renumber(first);
    endInsertRows();
    // Rows behind the new ones keep their content but now belong to messages with higher numbers.
    messageRowsMoved(m_starts.at(last + 1));
}

void MessageBlocksModel::aboutToRemoveMessages(int first, int last)
{
    beginRemoveRows({}, m_starts.at(first), m_starts.at(last + 1) - 1);
}

void MessageBlocksModel::removeMessages(int first, int last)
{
    // Deleted after the rows are gone, so nothing of them is read meanwhile.
    std::vector<std::unique_ptr<Message>> removed(std::make_move_iterator(m_list.begin() + first),
                                                  std::make_move_iterator(m_list.begin() + last + 1));
    m_list.erase(m_list.begin() + first, m_list.begin() + last + 1);
    // Drops the starts that followed the removed messages; the start at first remains as the base
    // to count on from. Taking message 1 out of 0, 3, 5, 8 leaves 0, 3, 8, then 0, 3, 6.
    m_starts.remove(first + 1, last - first + 1);
    renumber(first);
    endRemoveRows();
    removed.clear();
    messageRowsMoved(m_starts.at(first));
}

void MessageBlocksModel::changeMessages(int first, int last, const QList<int> &roles)
{
    if (!m_messages)
        return;
    // An empty role list means that everything changed. It is spelled out as the message roles,
    // because passing it on empty would also declare the block roles changed.
    const bool all = roles.isEmpty();
    QList<int> mapped;
    if (all) {
        const QHash<int, QByteArray> names = m_messages->roleNames();
        for (auto it = names.cbegin(); it != names.cend(); ++it)
            mapped.append(messageRole(it.key()));
    } else {
        for (const int role : roles)
            mapped.append(messageRole(role));
    }
    for (int row = first; row <= last; ++row) {
        Message &message = *m_list.at(row);
        const QModelIndex at = m_messages->index(row);
        // Checked before the content, since another layout means other rows and makes an update of
        // the old ones pointless.
        if ((all || roles.contains(MessagesModel::LayoutRole))
            && Layout(at.data(MessagesModel::LayoutRole).toInt()) != message.layout) {
            replaceMessage(row);
            continue;
        }
        // A reply's text is its blocks': their own signals tell of the rows that changed.
        if (message.blocks && (all || roles.contains(MessagesModel::ContentRole)))
            message.blocks->setText(at.data(MessagesModel::ContentRole).toString());
        // A user's text cut into as many pieces keeps its rows; else they are made again.
        if (message.layout == Layout::User && (all || roles.contains(MessagesModel::ContentRole))) {
            QString text = at.data(MessagesModel::ContentRole).toString();
            if (text != message.text) {
                // The pieces made here are views into the local text and are just counted;
                // setUserText cuts them again once the text has its final place.
                if (TextPieces::plain(text).size() != message.pieces.size()) {
                    replaceMessage(row);
                    continue;
                }
                setUserText(message, std::move(text));
                // With the same number of pieces the joins above and below stay as they were, so
                // the text is the one role to report.
                Q_EMIT dataChanged(index(m_starts.at(row)), index(m_starts.at(row + 1) - 1),
                                   {ReplyBlocksModel::TextRole});
            }
        }
        // The message's roles are on the rows that show them: each piece of a user's message, the
        // first row of any other.
        const int start = m_starts.at(row);
        const int end = message.layout == Layout::User ? m_starts.at(row + 1) - 1 : start;
        Q_EMIT dataChanged(index(start), index(end), mapped);
    }
}

// Swaps a message's rows by a removal and an insert, as their number or kind may differ. The new
// record is complete before anything is announced. Message numbers do not change, so the rows
// behind need no signal for them.
void MessageBlocksModel::replaceMessage(int messageRow)
{
    std::unique_ptr<Message> made = makeMessage(messageRow);
    const int start = m_starts.at(messageRow);
    beginRemoveRows({}, start, m_starts.at(messageRow + 1) - 1);
    // A record without rows holds its place between the removal and the insert.
    auto placeholder = std::make_unique<Message>();
    placeholder->absent = true;
    std::unique_ptr<Message> old = std::exchange(m_list[messageRow], std::move(placeholder));
    renumber(messageRow);
    endRemoveRows();
    // Freed once the removal is over, so views that react to it cannot meet a record half gone.
    old.reset();
    beginInsertRows({}, start, start + rowsOf(*made) - 1);
    m_list[messageRow] = std::move(made);
    renumber(messageRow);
    endInsertRows();
}

// Builds the record of one message from the model's current data without announcing anything; the
// caller accounts for its rows. It must not run inside a begin and end pair for a row range worked
// out without it.
std::unique_ptr<MessageBlocksModel::Message> MessageBlocksModel::makeMessage(int messageRow)
{
    auto message = std::make_unique<Message>();
    message->index = messageRow;
    const QModelIndex at = m_messages->index(messageRow);
    message->layout = Layout(at.data(MessagesModel::LayoutRole).toInt());
    if (message->layout == Layout::User)
        setUserText(*message, at.data(MessagesModel::ContentRole).toString());
    if (message->layout == Layout::Reply) {
        message->blocks = std::make_unique<ReplyBlocksModel>();
        message->blocks->setLinkColor(m_linkColor);
        followBlocks(*message);
        // Its first rows are made here and counted with the message's insert; what comes later
        // is passed on as it comes.
        message->blocks->setText(at.data(MessagesModel::ContentRole).toString());
        message->blockCount = message->blocks->rowCount();
    }
    // Set last: while the first blocks are made the record is in no list and has no valid start,
    // so the connected handlers must stay silent.
    message->live = true;
    return message;
}

// Passes a reply's block signals on as changes of this model's rows, shifted by the head row: with
// the head at row 5, blocks 0 to 1 are rows 6 to 7. The blocks model is sender and context alike,
// so the connections end with it.
void MessageBlocksModel::followBlocks(Message &message)
{
    ReplyBlocksModel *blocks = message.blocks.get();
    Message *m = &message;
    // Worked out at each signal, not once, because messages put in or taken out above move the
    // reply.
    const auto head = [this, m] { return m_starts.at(m->index); };
    connect(blocks, &QAbstractItemModel::rowsAboutToBeInserted, blocks,
            [this, m, head](const QModelIndex &, int first, int last) {
                if (m->live)
                    beginInsertRows({}, head() + 1 + first, head() + 1 + last);
            });
    connect(blocks, &QAbstractItemModel::rowsInserted, blocks, [this, m, head](const QModelIndex &, int first, int last) {
        if (!m->live)
            return;
        // Compared before the count grows. Row head + first lies just above the new blocks, and it
        // is the head itself when there were none.
        const bool atEnd = first == m->blockCount;
        m->blockCount += last - first + 1;
        renumber(m->index);
        endInsertRows();
        // The row that was last is not any more.
        if (atEnd)
            Q_EMIT dataChanged(index(head() + first), index(head() + first), {LastOfMessageRole});
    });
    connect(blocks, &QAbstractItemModel::rowsAboutToBeRemoved, blocks,
            [this, m, head](const QModelIndex &, int first, int last) {
                if (m->live)
                    beginRemoveRows({}, head() + 1 + first, head() + 1 + last);
            });
    connect(blocks, &QAbstractItemModel::rowsRemoved, blocks, [this, m, head](const QModelIndex &, int first, int last) {
        if (!m->live)
            return;
        // Also taken before the count changes; if all blocks went, the row told about the change
        // is the head.
        const bool atEnd = last == m->blockCount - 1;
        m->blockCount -= last - first + 1;
        renumber(m->index);
        endRemoveRows();
        // The row before the removed ones is now the last.
        if (atEnd)
            Q_EMIT dataChanged(index(head() + first), index(head() + first), {LastOfMessageRole});
    });
    connect(blocks, &QAbstractItemModel::dataChanged, blocks,
            [this, m, head](const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles) {
                if (!m->live)
                    return;
                // An empty list stays empty and so still means all roles, the row kind included.
                QList<int> passed = roles;
                if (roles.contains(ReplyBlocksModel::LookRole))
                    passed.append(RowKindRole);
                Q_EMIT dataChanged(index(head() + 1 + topLeft.row()), index(head() + 1 + bottomRight.row()), passed);
            });
    // A reset of one reply becomes a removal and an insert of its rows, so the other messages keep
    // theirs and a view keeps its place. The removal happens here, while the old blocks can still
    // be read.
    connect(blocks, &QAbstractItemModel::modelAboutToBeReset, blocks, [this, m] {
        if (m->live)
            dropBlocks(*m);
    });
    connect(blocks, &QAbstractItemModel::modelReset, blocks, [this, m] {
        if (m->live)
            takeBlocks(*m);
    });
    // A list's layout change reorders its rows at most: the same count is a change of every row's
    // data; another one (which a list should not do) is a removal and an insert.
    connect(blocks, &QAbstractItemModel::layoutChanged, blocks, [this, m, head] {
        if (!m->live)
            return;
        if (m->blocks->rowCount() != m->blockCount) {
            dropBlocks(*m);
            takeBlocks(*m);
        } else if (m->blockCount > 0) {
            Q_EMIT dataChanged(index(head() + 1), index(head() + m->blockCount));
        }
    });
}

void MessageBlocksModel::dropBlocks(Message &message)
{
    // No blocks means an empty range, which must not be announced as a removal.
    if (message.blockCount == 0)
        return;
    const int head = m_starts.at(message.index);
    beginRemoveRows({}, head + 1, head + message.blockCount);
    // Set to 0 before the table is renumbered, as rowsOf counts from it and not from the blocks
    // model.
    message.blockCount = 0;
    renumber(message.index);
    endRemoveRows();
    // With its blocks gone, the head is the message's last row.
    Q_EMIT dataChanged(index(head), index(head), {LastOfMessageRole});
}

// The counterpart of dropBlocks: expects a recorded count of 0 and inserts what the blocks model
// now holds below the head, which thereby stops being the last row.
void MessageBlocksModel::takeBlocks(Message &message)
{
    const int count = message.blocks->rowCount();
    if (count == 0)
        return;
    const int head = m_starts.at(message.index);
    beginInsertRows({}, head + 1, head + count);
    message.blockCount = count;
    renumber(message.index);
    endInsertRows();
    Q_EMIT dataChanged(index(head), index(head), {LastOfMessageRole});
}

// Restores the index and the following start of each message from the given one on. The start at
// that message must already be right, and the table must already have its full length.
void MessageBlocksModel::renumber(int from)
{
    for (int i = from; i < int(m_list.size()); ++i) {
        m_list[i]->index = i;
        m_starts[i + 1] = m_starts.at(i) + rowsOf(*m_list.at(i));
    }
}

int MessageBlocksModel::rowsOf(const Message &message) const
{
    if (message.absent)
        return 0;
    return message.layout == Layout::User ? int(message.pieces.size()) : 1 + message.blockCount;
}

// Both fields change together, because the pieces are views into the stored text. The text is
// moved in first, so the views point at the copy that stays.
void MessageBlocksModel::setUserText(Message &message, QString text)
{
    message.text = std::move(text);
    message.pieces = TextPieces::plain(message.text);
}

void MessageBlocksModel::messageRowsMoved(int row)
{
    // Nothing follows when the change was at the end of the list, and then there is no valid range
    // to report.
    if (row < rowCount())
        Q_EMIT dataChanged(index(row), index(rowCount() - 1), {MessageRowRole});
}
