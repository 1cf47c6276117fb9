/*
 * Checks that the flat rows made from messages and the blocks of their replies stay in step with
 * the messages, and that signals alone tell a view enough to follow. The expected rows are worked
 * out afresh from the messages model, the shown rows are read from the blocks model, and a mirror
 * keeps what a view would know from signals. Tests edit a local list of messages, apply it whole,
 * and wait for shown and expected rows to agree before comparing anything else, because long
 * replies fill in over several turns of the event loop. Role numbers and the narrowness of a
 * streamed token's signals are checked apart.
 */
#include "WindowFixture.h"

#include "rendering/ReplyBlocksModel.h"
#include "rendering/TextPieces.h"
#include "support/Await.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

using namespace Qt::StringLiterals;
using Layout = MessagesModel::Layout;
using RowKind = MessageBlocksModel::RowKind;

namespace {

using Row = QHash<int, QVariant>;

// Stores an entry for each role asked for, even when the model has no value for it; the invalid
// QVariant then compares like any other value.
Row readRow(const QAbstractItemModel &model, int row, const QList<int> &roles)
{
    Row values;
    for (const int role : roles)
        values.insert(role, model.index(row, 0).data(role));
    return values;
}

// The roles come from roleNames(), so a role the model does not name there is not compared.
QList<Row> readAll(const QAbstractItemModel &model)
{
    const QList<int> roles = model.roleNames().keys();
    QList<Row> rows;
    for (int row = 0; row < model.rowCount(); ++row)
        rows.append(readRow(model, row, roles));
    return rows;
}

// Where the rows a view was told of differ from the model's: empty when they do not.
std::string difference(const QList<Row> &told, const QList<Row> &read, const QHash<int, QByteArray> &names)
{
    // The sizes must agree before the loop, which indexes the told rows by the read rows' numbers.
    if (told.size() != read.size())
        return "told " + std::to_string(told.size()) + " rows, read " + std::to_string(read.size());
    for (qsizetype row = 0; row < read.size(); ++row) {
        for (auto it = read.at(row).cbegin(); it != read.at(row).cend(); ++it) {
            if (told.at(row).value(it.key()) != it.value())
                return "row " + std::to_string(row) + ", role " + names.value(it.key()).toStdString();
        }
    }
    return {};
}

// The rows as a view knows them from the model's signals alone: what was inserted or changed is
// read when signalled, nothing else.
class Mirror
{
public:
    explicit Mirror(QAbstractItemModel &model)
        : m_model(model)
        , m_roles(model.roleNames().keys())
    {
        // Rows are inserted in ascending order, so each lands at its final place: for 3 to 5, row
        // 3 pushes the later ones down, then 4, then 5. They are read inside the signal, so a
        // model that announces rows before their data is ready shows up as a difference.
        QObject::connect(&model, &QAbstractItemModel::rowsInserted, &m_context, [this](const QModelIndex &, int first, int last) {
            for (int row = first; row <= last; ++row)
                rows.insert(row, readRow(m_model, row, m_roles));
        });
        // Both ends are included, so 4 to 6 removes three rows.
        QObject::connect(&model, &QAbstractItemModel::rowsRemoved, &m_context,
                         [this](const QModelIndex &, int first, int last) { rows.remove(first, last - first + 1); });
        // An empty role list means that any role may have changed, so the whole row is read.
        // Otherwise only the named roles are replaced; a changed role missing from the signal
        // keeps its old value here and is found by difference().
        QObject::connect(&model, &QAbstractItemModel::dataChanged, &m_context,
                         [this](const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles) {
                             for (int row = topLeft.row(); row <= bottomRight.row(); ++row)
                                 rows[row].insert(readRow(m_model, row, roles.isEmpty() ? m_roles : roles));
                         });
        QObject::connect(&model, &QAbstractItemModel::modelReset, &m_context, [this] { rows = readAll(m_model); });
        // A layout change may put the rows in any order, so they are all read again.
        QObject::connect(&model, &QAbstractItemModel::layoutChanged, &m_context, [this] { rows = readAll(m_model); });
        rows = readAll(model);
    }

    QList<Row> rows;

private:
    QAbstractItemModel &m_model;
    // Taken once at construction, so the model's roles must not change while the mirror lives.
    QList<int> m_roles;
    // The receiver of the connections. Being declared last it is destroyed first, which cuts the
    // lambdas off before the members they use are gone.
    QObject m_context;
};

// What a row should show: its kind, its message, the ends of its message, and a block's text.
struct Expected {
    // A RowKind number on a message's own row, or on a block row the number lookOf() gives.
    int rowKind = 0;
    int messageRow = 0;
    bool first = false;
    bool last = false;
    QString messageId;
    // The block's html, text and rich source joined, so a change in any of them counts. Empty on
    // the head row of a reply and on local rows.
    QString shows;
    bool operator==(const Expected &) const = default;
};

// GoogleTest finds this by argument lookup, so it must stay in the namespace of Expected. The text
// is cut to 30 characters to keep a failure readable.
void PrintTo(const Expected &row, std::ostream *out)
{
    *out << "{kind " << row.rowKind << ", message " << row.messageRow << (row.first ? ", first" : "")
         << (row.last ? ", last" : "") << ", " << row.shows.left(30).toStdString() << "}";
}

// Gives the number RowKindRole should return for a block. Rich headings, paragraphs and list items
// have looks of their own; all other rows keep the number of their kind.
int lookOf(const ReplyBlocksModel::Row &row)
{
    if (!row.rich)
        return int(row.kind);
    switch (row.kind) {
    case ReplyBlocksModel::Kind::Heading:
        return int(ReplyBlocksModel::Look::RichHeading);
    case ReplyBlocksModel::Kind::Paragraph:
        return int(ReplyBlocksModel::Look::RichParagraph);
    case ReplyBlocksModel::Kind::ListItem:
        return int(ReplyBlocksModel::Look::RichListItem);
    default:
        return int(row.kind);
    }
}

// Every message's rows as its layout and text make them.
QList<Expected> expectedRows(const MessagesModel &messages, const QColor &linkColor)
{
    // Works from the messages and the parser directly and never asks the model under test, which
    // makes it an independent answer.
    QList<Expected> rows;
    for (int m = 0; m < messages.rowCount(); ++m) {
        const QModelIndex at = messages.index(m);
        const QString id = at.data(MessagesModel::MessageIdRole).toString();
        const auto layout = Layout(at.data(MessagesModel::LayoutRole).toInt());
        const int kind = int(layout == Layout::User            ? RowKind::User
                             : layout == Layout::LocalUserLine ? RowKind::LocalUserLine
                             : layout == Layout::LocalReply    ? RowKind::LocalReply
                                                               : RowKind::ReplyHead);
        if (layout == Layout::User) {
            // A row per piece of the user's text.
            const QString content = at.data(MessagesModel::ContentRole).toString();
            // The pieces are views into content, which must therefore outlive them; each is copied
            // into its row. Of three pieces the first row is marked first, the third last and the
            // middle one neither, while a single piece is both.
            const QList<QStringView> pieces = TextPieces::plain(content);
            for (qsizetype i = 0; i < pieces.size(); ++i)
                rows.append({kind, m, i == 0, i == pieces.size() - 1, id, pieces.at(i).toString()});
            continue;
        }
        // The head starts as both first and last, which stays true if no block follows.
        rows.append({kind, m, true, true, id, {}});
        if (layout != Layout::Reply)
            continue;
        // Each block takes the last mark from the row before it. A reply of three blocks gives
        // four rows: the head is first, the first two blocks are neither, the third is last.
        for (const auto &block : ReplyBlocksModel::rowsFor(at.data(MessagesModel::ContentRole).toString(), linkColor)) {
            rows.last().last = false;
            rows.append({lookOf(block), m, false, true, id, block.html + block.text + block.richSource});
        }
    }
    return rows;
}

// Reads the model into the same form as expectedRows(). Block rows do not carry the message's
// roles, so the id is fetched through rowOfMessage(), which a wrong answer there would upset too.
// A message role numbered Qt::UserRole + 3 is found at messageRoleBase + 3.
QList<Expected> shownRows(const MessageBlocksModel &model)
{
    QList<Expected> rows;
    for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex at = model.index(row);
        rows.append({at.data(MessageBlocksModel::RowKindRole).toInt(), at.data(MessageBlocksModel::MessageRowRole).toInt(),
                     at.data(MessageBlocksModel::FirstOfMessageRole).toBool(),
                     at.data(MessageBlocksModel::LastOfMessageRole).toBool(),
                     // The message's roles are on its first row.
                     model.index(model.rowOfMessage(at.data(MessageBlocksModel::MessageRowRole).toInt()))
                         .data(MessageBlocksModel::messageRoleBase + MessagesModel::MessageIdRole - Qt::UserRole)
                         .toString(),
                     at.data(ReplyBlocksModel::HtmlRole).toString() + at.data(ReplyBlocksModel::TextRole).toString()
                         + at.data(ReplyBlocksModel::RichSourceRole).toString()});
    }
    return rows;
}

class MessageBlocksModelFollowing : public WindowFixture
{
protected:
    MessageBlocksModelFollowing()
    {
        // The state must be made first, as model() and messages() reach through it.
        makeState();
        model().setLinkColor(QColor(u"#2060c0"_s));
        // Checks the model's signals and indexes as they come, and aborts the run when the model
        // breaks Qt's rules.
        tester = std::make_unique<QAbstractItemModelTester>(&model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    }

    MessageBlocksModel &model() const { return *state->blocks(); }
    MessagesModel &messages() const { return *state->messages(); }

    // A member of the derived fixture, so it is destroyed before the base class lets go of the
    // state and its model.
    std::unique_ptr<QAbstractItemModelTester> tester;
};

} // namespace

// Each step changes the messages, waits for the rows to settle, and then compares the model with
// the expected rows, with the mirror and with its own lookup methods.
TEST_F(MessageBlocksModelFollowing, RowsFollowMessagesAndTheirRepliesBlocksThroughSignalsAlone)
{
    ChatMessage asked = said(u"What is it?"_s);
    ChatMessage answer = said(u"# Title\n\nA paragraph.\n\n1. first\n2. second"_s, MessageRole::Assistant);
    answer.respondingModel = AIModel::GptOSS120B;
    const ChatMessage command = said(u"/help"_s, MessageRole::User, true);
    ChatMessage card = said(u"**Commands**\n\n- /help"_s, MessageRole::Assistant, true);
    const ChatMessage empty = said(QString(), MessageRole::Assistant);
    // A user message, a reply, a local command and its local card cover the four layouts; the
    // reply without text covers a head with no blocks.
    const Conversation first = stored({asked, answer, command, card, empty}, u"First"_s);
    const Conversation second = stored({said(u"Elsewhere"_s), said(u"Short answer."_s, MessageRole::Assistant)}, u"Second"_s);

    Mirror mirror(model());
    QSignalSpy resets(&model(), &QAbstractItemModel::modelReset);
    QList<ChatMessage> now;
    const auto apply = [&] { messages().apply(now); };
    ChatMessage streamed = said(QString(), MessageRole::Assistant);
    // Each of these texts begins with the one before it, as a reply does while it streams in.
    const QString paragraph = u"Streaming starts with a paragraph."_s;
    const QString list = paragraph + u"\n\n- a point\n- another point"_s;
    const QString code = list + u"\n\n```cpp\nint main() {}\n```\n\nAnd after."_s;
    const QString section = u"## Part\nSome *text* with `code` and a [link](https://e.com).\n\n- one\n- two\n\n"_s;
    const QString codeLine = u"let value = compute(input); // one line of a long block\n"_s;
    // 60 sections of 75 characters, 600 code lines of 56 and 14 more make 38,114 characters.
    const QString huge = section.repeated(60) + u"```\n"_s + codeLine.repeated(600) + u"```\n\nDone."_s;
    // Holds the worker step to its purpose: with a limit above this length the reply would no
    // longer be long enough for it.
    ASSERT_GT(huge.size(), ReplyBlocksModel::syncParseCharacters);

    // The order matters, as each step builds on the list the last one left. The fixed indexes rely
    // on it: once the message at 1 is removed, the command is at 1, the card at 2, the streamed
    // reply at 5 and the huge one at 7.
    const struct {
        const char *name;
        std::function<void()> act;
        // Whether the step must reset the model. Only the move from one filled chat to another
        // does; each other step must manage without a reset.
        bool resets = false;
    } steps[] = {
        {"open a chat of every layout", [&] {
             vm().select(first.id);
             now = vm().messages();
         }},
        {"append a user message", [&] {
             now.append(said(u"And then?"_s));
             apply();
         }},
        {"a long user message, a row per piece", [&] {
             now.append(said(u"a long question, "_s.repeated(1000) + u"\n"_s + u"line\n"_s.repeated(300)));
             apply();
         }},
        {"its text changes into as many pieces", [&] {
             now.last().content.replace(u"long"_s, u"wide"_s);
             apply();
         }},
        {"and into fewer", [&] {
             now.last().content.truncate(5000);
             apply();
         }},
        {"and back to one", [&] {
             now.last().content = u"short"_s;
             apply();
         }},
        {"it goes", [&] {
             now.removeLast();
             apply();
         }},
        {"a reply starts empty", [&] {
             now.append(streamed);
             apply();
         }},
        {"it streams a paragraph", [&] {
             now.last().content = paragraph;
             apply();
         }},
        {"then a list", [&] {
             now.last().content = list;
             apply();
         }},
        {"then code and a line after it", [&] {
             now.last().content = code;
             apply();
         }},
        {"a reply parsed on a worker and built in slices", [&] {
             now.append(said(u"More"_s));
             now.append(said(huge, MessageRole::Assistant));
             apply();
         }},
        {"a message in the middle goes", [&] {
             now.removeAt(1);
             apply();
         }},
        {"a badge changes", [&] {
             now[5].respondingModel = AIModel::Mix;
             now.last().respondingModel = AIModel::Mix;
             apply();
         }},
        {"a local card becomes a reply, a command a user's message", [&] {
             now[1].isLocal = false;
             now[2].isLocal = false;
             apply();
         }},
        {"the reply's text shrinks to nothing", [&] {
             now[2].content.clear();
             apply();
         }},
        {"the link colour changes", [&] { model().setLinkColor(QColor(u"#c02060"_s)); }},
        {"another chat", [&] {
             vm().select(second.id);
             now = vm().messages();
         },
         true},
        {"a new chat", [&] {
             vm().newChat();
             now.clear();
         }},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.name);
        // Cleared before the step acts, so the count below belongs to this step alone.
        resets.clear();
        step.act();
        const QList<Expected> expected = expectedRows(messages(), model().linkColor());
        // The row count first: reading every row on each turn would starve the slices.
        const bool settled = testsupport::waitUntil([&] { return model().rowCount() == expected.size(); })
            && testsupport::waitUntil([&] { return shownRows(model()) == expected; });
        if (!settled) {
            const QList<Expected> shown = shownRows(model());
            // Ends as the length of the common start of both lists, which is the first row that
            // differs or the end of the shorter list.
            int i = 0;
            while (i < shown.size() && i < expected.size() && shown.at(i) == expected.at(i))
                ++i;
            ADD_FAILURE() << shown.size() << " rows, expected " << expected.size() << ", first difference at " << i << ": "
                          << (i < shown.size() ? ::testing::PrintToString(shown.at(i)) : "none") << " instead of "
                          << (i < expected.size() ? ::testing::PrintToString(expected.at(i)) : "none");
            // The later steps would start from a state already wrong, so the test ends here.
            return;
        }
        EXPECT_EQ(difference(mirror.rows, readAll(model()), model().roleNames()), "");
        EXPECT_EQ(resets.size(), step.resets ? 1 : 0);

        // A message's first row shows the message's roles, as does each piece of a user's message,
        // and a reply's block rows their blocks only; the invokables agree with the rows.
        for (int row = 0; row < model().rowCount(); ++row) {
            const QModelIndex at = model().index(row);
            const int m = at.data(MessageBlocksModel::MessageRowRole).toInt();
            // The two lookups are checked against each other: any row leads to its message, and a
            // message leads back to its first row.
            EXPECT_EQ(model().messageOfRow(row), m);
            const QVariant badge = at.data(MessageBlocksModel::messageRoleBase + MessagesModel::BadgeTextRole - Qt::UserRole);
            if (at.data(MessageBlocksModel::FirstOfMessageRole).toBool()) {
                EXPECT_EQ(model().rowOfMessage(m), row);
            }
            if (at.data(MessageBlocksModel::FirstOfMessageRole).toBool()
                || at.data(MessageBlocksModel::RowKindRole).toInt() == int(RowKind::User)) {
                EXPECT_EQ(badge.toString(), messages().index(m).data(MessagesModel::BadgeTextRole).toString());
            } else {
                // Must be an invalid value, not an empty string: a block row has no message roles
                // at all.
                EXPECT_FALSE(badge.isValid()) << "row " << row;
            }
        }
        // One below and one past the end both give -1. When there are no messages, as in a new
        // chat, index 0 is already past the end.
        EXPECT_EQ(model().rowOfMessage(-1), -1);
        EXPECT_EQ(model().rowOfMessage(messages().rowCount()), -1);
        EXPECT_EQ(model().messageOfRow(-1), -1);
        EXPECT_EQ(model().messageOfRow(model().rowCount()), -1);
    }
}

// Block roles keep their own numbers, while message roles are moved from Qt::UserRole to
// messageRoleBase.
TEST_F(MessageBlocksModelFollowing, RolesKeepTheirNumbersAndNames)
{
    const QHash<int, QByteArray> names = model().roleNames();
    const QHash<int, QByteArray> blockNames = ReplyBlocksModel().roleNames();
    for (auto it = blockNames.cbegin(); it != blockNames.cend(); ++it)
        EXPECT_EQ(names.value(it.key()), it.value());
    const QHash<int, QByteArray> messageNames = messages().roleNames();
    for (auto it = messageNames.cbegin(); it != messageNames.cend(); ++it)
        EXPECT_EQ(names.value(MessageBlocksModel::messageRoleBase + it.key() - Qt::UserRole), it.value());
    EXPECT_EQ(names.value(MessageBlocksModel::RowKindRole), "rowKind");
    EXPECT_EQ(names.value(MessageBlocksModel::MessageRowRole), "messageRow");
    EXPECT_EQ(names.value(MessageBlocksModel::FirstOfMessageRole), "firstOfMessage");
    EXPECT_EQ(names.value(MessageBlocksModel::LastOfMessageRole), "lastOfMessage");
    // The four are the model's own roles named above. The hash is keyed by number, so two roles
    // sharing one would make it smaller than this sum.
    EXPECT_EQ(names.size(), blockNames.size() + messageNames.size() + 4);
}


// A streamed reply's tokens signal the rows they change and no other: the reply's head (its
// message's text, which it holds) and the block rows whose block the token changed, each with the
// roles that changed; never a row of another message, nor every row of the reply.
TEST_F(MessageBlocksModelFollowing, AStreamedTokenSignalsOnlyTheRowsItChanges)
{
    const QString opening = u"Paragraph %1 says something, then a little more.\n\n"_s;
    QString text;
    for (int i = 1; i <= 40; ++i)
        text += opening.arg(i);
    const Conversation chat = stored({said(u"Go on"_s), said(u"Sure"_s, MessageRole::Assistant), said(u"Longer"_s)});
    vm().select(chat.id);
    QList<ChatMessage> now = vm().messages();
    now.append(said(text, MessageRole::Assistant));
    messages().apply(now);
    // The rows must have settled first, or late slices would add signals to the first token's.
    ASSERT_TRUE(testsupport::waitUntil([&] { return shownRows(model()) == expectedRows(messages(), model().linkColor()); }));
    // The streamed reply is message 3 and the last one, so all rows from its head on belong to it.
    const int head = model().rowOfMessage(3);
    // The reply must have more block rows than the first slice holds, so that it is one built in
    // several slices.
    ASSERT_GT(model().rowCount() - head - 1, ReplyBlocksModel::firstSliceRows);

    struct Signalled {
        int first;
        int last;
        QList<int> roles;
    };
    // The tokens add up: each is appended to the text the earlier ones left.
    const struct {
        const char *name;
        QString token;
    } tokens[] = {
        {"words of the last paragraph", u" And then some words"_s},
        {"more of it", u" with *emphasis*"_s},
        {"a new paragraph", u"\n\nA new paragraph"_s},
        {"a list after it", u"\n\n- one point"_s},
        {"another item", u"\n- another point"_s},
    };
    const QList<int> roles = model().roleNames().keys();
    for (const auto &token : tokens) {
        SCOPED_TRACE(token.name);
        // Taken before the token is applied, to tell later whether a signalled row really changed.
        const QList<Row> before = readAll(model());
        QSignalSpy spy(&model(), &QAbstractItemModel::dataChanged);
        now.last().content += token.token;
        messages().apply(now);
        const QList<Expected> expected = expectedRows(messages(), model().linkColor());
        ASSERT_TRUE(testsupport::waitUntil([&] { return shownRows(model()) == expected; }));
        QList<Signalled> signalled;
        // The signal's arguments are top left index, bottom right index and roles, in that order.
        for (const QList<QVariant> &told : std::as_const(spy))
            signalled.append({told.at(0).toModelIndex().row(), told.at(1).toModelIndex().row(), told.at(2).value<QList<int>>()});

        ASSERT_FALSE(signalled.isEmpty());
        bool headTold = false;
        for (const Signalled &told : signalled) {
            // One row at a time, of the streamed reply, a role list given, and each row it names
            // changed in one of those roles at least (rows added meanwhile are new).
            EXPECT_EQ(told.first, told.last);
            // A smaller row number would be a row of an earlier message.
            EXPECT_GE(told.first, head);
            // An empty list would tell a view to read every role again.
            ASSERT_FALSE(told.roles.isEmpty());
            headTold |= told.first == head;
            // Rows from this size on were added by the token and have no earlier value to compare
            // with.
            if (told.first < before.size()) {
                const Row after = readRow(model(), told.first, roles);
                EXPECT_TRUE(std::any_of(told.roles.begin(), told.roles.end(), [&](int role) {
                    return before.at(told.first).value(role) != after.value(role);
                })) << "row " << told.first << " did not change";
            }
        }
        EXPECT_TRUE(headTold);
        // The bound is the same however long the reply is: the head and at most two further
        // signals, against some 40 block rows.
        EXPECT_LE(signalled.size(), 3);
    }
}
