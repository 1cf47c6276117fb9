/*
 * Checks how a conversation's messages become list rows, from the static layout and badge choices
 * to a live model watched for its change signals. In the fixture tests, messages reach the model
 * either through the view model (select, deliver, sync, new chat) or as a whole list given to
 * apply(). Signal spies then tell whether the step came out as inserted, removed or changed rows,
 * or as a reset. The spies keep counting through a test, so each expected number includes the
 * steps before it.
 */
#include "WindowFixture.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using Layout = MessagesModel::Layout;

TEST(MessagesModel, LayoutByLocalFlagThenRole)
{
    // The two roles with the local flag off and on. The role still matters when the flag is set: a
    // local user message is a line, a local assistant message a card.
    const struct {
        const char *name;
        MessageRole role;
        bool local;
        Layout expected;
    } rows[] = {
        {"user", MessageRole::User, false, Layout::User},
        {"reply", MessageRole::Assistant, false, Layout::Reply},
        {"local user line", MessageRole::User, true, Layout::LocalUserLine},
        {"local reply", MessageRole::Assistant, true, Layout::LocalReply},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        ChatMessage message(row.role, u"text"_s);
        message.isLocal = row.local;
        // A local reply carrying a model is still the local card.
        message.respondingModel = AIModel::GptOSS120B;
        EXPECT_EQ(MessagesModel::layout(message), row.expected);
    }
}

TEST(MessagesModel, BadgeNamesProviderAndModelWithAMiddleDot)
{
    // No model gives an empty badge. Otherwise the provider comes first, then the separator with a
    // space on each side, then the model's display name.
    const struct {
        std::optional<AIModel> model;
        QString expected;
    } rows[] = {
        {std::nullopt, QString()},
        {AIModel::Mix, u"OpenRouter \u00B7 Vor"_s},
        {AIModel::AutoFree, u"OpenRouter \u00B7 Random Free Model"_s},
        {AIModel::GptOSS120B, u"OpenAI \u00B7 ChatGPT oss 120b"_s},
    };
    for (const auto &row : rows) {
        // The row without a model has an empty trace, so a failure with a blank label belongs to
        // it.
        SCOPED_TRACE(row.expected.toStdString());
        EXPECT_EQ(MessagesModel::badgeText(row.model), row.expected);
    }
}

namespace {
class MessagesModelFollowing : public WindowFixture
{
protected:
    MessagesModelFollowing()
    {
        // Must come before the tester, because model() reads the state made here.
        makeState();
        // Fatal mode aborts the run as soon as the model breaks the item model contract, for
        // example when its row count disagrees with the rows it announced.
        tester = std::make_unique<QAbstractItemModelTester>(model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    }

    MessagesModel *model() const { return state->messages(); }
    // Reads through data() in row order, so it compares what a view would be given.
    QStringList contents() const
    {
        QStringList texts;
        for (int row = 0; row < model()->rowCount(); ++row)
            texts.append(model()->index(row).data(MessagesModel::ContentRole).toString());
        return texts;
    }
    // Declared in the derived class, so it is destroyed before the members of WindowFixture.
    std::unique_ptr<QAbstractItemModelTester> tester;
};
} // namespace

TEST_F(MessagesModelFollowing, RowsFollowTheViewModelAndResetOnlyForAnotherConversation)
{
    const Conversation first = stored({said(u"one"_s), said(u"two"_s, MessageRole::Assistant), said(u"three"_s)}, u"First"_s);
    const Conversation second = stored({said(u"other"_s)}, u"Second"_s);

    // A spy records only what is emitted after it is built, so these stand before the first
    // select().
    QSignalSpy inserted(model(), &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(model(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy reset(model(), &QAbstractItemModel::modelReset);
    QSignalSpy counted(model(), &MessagesModel::countChanged);

    // Opening from an empty chat inserts the rows.
    vm().select(first.id);
    EXPECT_EQ(contents(), (QStringList{u"one"_s, u"two"_s, u"three"_s}));
    ASSERT_EQ(inserted.size(), 1);
    // The arguments of rowsInserted are parent, first and last, with last inclusive. Three
    // messages into an empty list give 0 and 2.
    EXPECT_EQ(inserted.at(0).at(1).toInt(), 0);
    EXPECT_EQ(inserted.at(0).at(2).toInt(), 2);
    // One batch of three rows raises countChanged once, not once per row.
    EXPECT_EQ(counted.size(), 1);

    // An appended message is one row at the end.
    vm().deliver(said(u"four"_s), first.id);
    ASSERT_EQ(inserted.size(), 2);
    EXPECT_EQ(inserted.at(1).at(1).toInt(), 3);
    EXPECT_EQ(counted.size(), 2);

    // A pull that brings back the stored messages drops the one shown only here.
    vm().chatSyncApplied({first.id}, {});
    ASSERT_EQ(removed.size(), 1);
    // Rows 0 to 2 are the stored messages, so the delivered "four" at row 3 is the one that goes.
    EXPECT_EQ(removed.at(0).at(1).toInt(), 3);
    EXPECT_EQ(counted.size(), 3);
    EXPECT_TRUE(reset.isEmpty());

    // Another conversation resets.
    vm().select(second.id);
    EXPECT_EQ(reset.size(), 1);
    EXPECT_EQ(contents(), QStringList{u"other"_s});

    // A new chat removes every row.
    vm().newChat();
    EXPECT_EQ(model()->rowCount(), 0);
    // One removal came from the sync and one from clearing the list. The switch between
    // conversations added none, as it was a reset.
    EXPECT_EQ(removed.size(), 2);
    EXPECT_EQ(reset.size(), 1);
}

TEST_F(MessagesModelFollowing, ChangesByIdBecomeRowChangesWithTheirRoles)
{
    // Rows are matched by id, so the messages are made once and passed again. A copy such as
    // longer keeps the id of b and counts as the same row.
    const ChatMessage a = said(u"a"_s), b = said(u"b"_s, MessageRole::Assistant), c = said(u"c"_s), d = said(u"d"_s);
    // Fills the list before the spies exist, so this first insertion isn't counted.
    model()->apply({a, b, c});
    QSignalSpy inserted(model(), &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(model(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(model(), &QAbstractItemModel::dataChanged);
    QSignalSpy reset(model(), &QAbstractItemModel::modelReset);

    // A reply's text grows: that row's content only, and no move.
    ChatMessage longer = b;
    longer.content = u"b, longer"_s;
    model()->apply({a, longer, c});
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed.at(0).at(0).value<QModelIndex>().row(), 1);
    EXPECT_EQ(changed.at(0).at(1).value<QModelIndex>().row(), 1);
    // The third argument of dataChanged lists the touched roles. A view can then refresh the text
    // alone and leave the badge and logo as they are.
    EXPECT_EQ(changed.at(0).at(2).value<QList<int>>(), QList<int>{MessagesModel::ContentRole});

    // A model arrives on the reply: its badge and logo.
    longer.respondingModel = AIModel::Mix;
    model()->apply({a, longer, c});
    ASSERT_EQ(changed.size(), 2);
    // The content is the same as in the last apply(), so it isn't listed. The list comparison
    // depends on order: badge first, then model.
    EXPECT_EQ(changed.at(1).at(2).value<QList<int>>(),
              (QList<int>{MessagesModel::BadgeTextRole, MessagesModel::ModelRole}));

    // One in the middle goes; one comes in its place.
    model()->apply({a, c});
    ASSERT_EQ(removed.size(), 1);
    EXPECT_EQ(removed.at(0).at(1).toInt(), 1);
    model()->apply({a, d, c});
    ASSERT_EQ(inserted.size(), 1);
    // With a and c kept at rows 0 and 1, d goes in at row 1 and pushes c to row 2.
    EXPECT_EQ(inserted.at(0).at(1).toInt(), 1);
    EXPECT_EQ(inserted.at(0).at(2).toInt(), 1);
    EXPECT_EQ(contents(), (QStringList{u"a"_s, u"d"_s, u"c"_s}));
    EXPECT_TRUE(reset.isEmpty());

    // Nothing in common: another conversation.
    model()->apply({said(u"x"_s)});
    EXPECT_EQ(reset.size(), 1);
}

TEST_F(MessagesModelFollowing, RolesOfOneMessage)
{
    ChatMessage reply(MessageRole::Assistant, u"**bold**"_s);
    reply.respondingModel = AIModel::GptOSS120B;
    reply.imageFilename = u"picture.png"_s;
    reply.videoFilename = u"clip.mp4"_s;
    ChatMessage asked(MessageRole::User, QString());
    asked.attachments = {u"a.jpg"_s, u"b.jpg"_s};
    // The user message is stored first, so it is row 0 and the reply row 1.
    const Conversation conversation = stored({asked, reply});
    vm().select(conversation.id);

    const QModelIndex user = model()->index(0);
    EXPECT_EQ(user.data(MessagesModel::LayoutRole).toInt(), int(Layout::User));
    EXPECT_EQ(user.data(MessagesModel::AttachmentsRole).toStringList(), (QStringList{u"a.jpg"_s, u"b.jpg"_s}));
    EXPECT_EQ(user.data(MessagesModel::BadgeTextRole).toString(), QString());
    const QModelIndex answer = model()->index(1);
    EXPECT_EQ(answer.data(MessagesModel::MessageIdRole).toString(), reply.id.toString(QUuid::WithoutBraces));
    EXPECT_EQ(answer.data(MessagesModel::ContentRole).toString(), u"**bold**"_s);
    // This role gives the model's raw value, not the display name used in the badge.
    EXPECT_EQ(answer.data(MessagesModel::ModelRole).toString(), u"openai/gpt-oss-120b"_s);
    EXPECT_EQ(answer.data(MessagesModel::ImageFilenameRole).toString(), u"picture.png"_s);
    EXPECT_EQ(answer.data(MessagesModel::VideoFilenameRole).toString(), u"clip.mp4"_s);
}
