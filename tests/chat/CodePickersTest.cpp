/*
 * Tests the ways a chat is picked up again or switched: the merged list of recent chats, the model
 * sheet and the folder of a terminal chat. The two helpers fill the two sources of that list, one
 * through the view model's own store, the other through terminalChats, and the first two tests
 * read the merged rows back to check order, detail text and limit. The other two drive the view
 * model's pick calls and check the selection, the workspace folder and the messages left in the
 * chat. Chats have to be saved before the list is asked for.
 */
#include "ChatFixture.h"

#include "platform/HomeFolder.h"

using namespace Qt::StringLiterals;

namespace {

class CodePickersTest : public ChatFixture
{
protected:
    // Saves a conversation with `said` ordinary messages followed by `local` notes and returns its
    // id. The two counts are separate because the row's detail leaves the notes out: one message
    // and two notes read "1 message".
    static QUuid stored(ChatViewModel &chat, const QString &title, int said, int local = 0)
    {
        Conversation conversation;
        conversation.title = title;
        for (int i = 0; i < said; ++i)
            conversation.messages.append(ChatFixture::said(u"m%1"_s.arg(i)));
        for (int i = 0; i < local; ++i)
            conversation.messages.append(ChatFixture::said(u"note"_s, MessageRole::Assistant, true));
        chat.store().save(conversation, std::nullopt);
        return conversation.id;
    }

    // Saves a terminal chat whose time the caller sets, which lets a test place it exactly before,
    // after or level with a stored one. Passing an id makes it share that of a stored
    // conversation.
    TerminalChat terminal(const QString &title, const QDateTime &updated, int exchanges, const QString &workspace,
                          std::optional<QUuid> id = std::nullopt)
    {
        TerminalChat chat;
        chat.id = id.value_or(QUuid::createUuid());
        chat.title = title;
        chat.workspace = workspace;
        chat.created = updated;
        chat.updated = updated;
        // An exchange is a user turn plus an assistant turn, so 3 exchanges save 6 turns and the
        // row still reads "3 exchanges".
        for (int i = 0; i < exchanges; ++i) {
            chat.turns.append(TerminalChat::Turn{u"user"_s, u"q"_s, std::nullopt, updated, std::nullopt});
            chat.turns.append(TerminalChat::Turn{u"assistant"_s, u"a"_s, std::nullopt, updated, std::nullopt});
        }
        terminalChats.save(chat, true);
        return chat;
    }
};

// Six chats are saved and five rows come back, since "Shadow" shares its id with "One message".
// "One message" and "Many" are saved back to back, so their order is not pinned and "One message"
// is looked up by title.
TEST_F(CodePickersTest, RecentChatsMergeBothKindsNewestFirstEachIdOnce)
{
    ChatViewModel &chat = make();
    const QString home = HomeFolder::real();
    const QUuid one = stored(chat, u"One message"_s, 1, 2);
    const QUuid many = stored(chat, u"Many"_s, 1234);
    // The store stamps its own times; the terminal chats are placed around them.
    QDateTime manyUpdated;
    // Matched by id, not by position, because the two conversations may carry nearly the same
    // time.
    for (const auto &summary : chat.store().recent(5)) {
        if (summary.id == many)
            manyUpdated = summary.updatedAt;
    }
    // The terminal times below are offsets from this one; an invalid time would make the order
    // checks meaningless.
    ASSERT_TRUE(manyUpdated.isValid());
    terminal(u"Terminal newest"_s, manyUpdated.addSecs(3600), 1, home + u"/work/app"_s);
    terminal(u"Terminal tie"_s, manyUpdated, 3, u"/srv/x"_s);
    terminal(u"Terminal oldest"_s, manyUpdated.addDays(-3), 2, QString());
    // A terminal chat under the id of a stored conversation: the stored one wins.
    terminal(u"Shadow"_s, manyUpdated.addSecs(7200), 2, u"/srv/y"_s, one);

    const QList<ChatViewModel::RecentChat> rows = chat.recentChats(15);
    QStringList titles;
    for (const auto &row : rows)
        titles.append(row.title);
    // Fatal on purpose: the at() calls below need these rows. The joined titles show which chat is
    // extra or lacking.
    ASSERT_EQ(rows.size(), 5) << titles.join(u", "_s).toStdString();
    EXPECT_EQ(rows.at(0).title, u"Terminal newest"_s);
    EXPECT_TRUE(rows.at(0).isTerminal);
    // One exchange takes the singular, and the real home folder is shortened to "~". A folder
    // outside it, such as /srv/x below, is shown in full.
    EXPECT_EQ(rows.at(0).detail, u"1 exchange \u00B7 ~/work/app"_s);
    EXPECT_EQ(rows.last().title, u"Terminal oldest"_s);
    EXPECT_EQ(rows.last().detail, u"2 exchanges \u00B7 "_s);
    // Equal times keep the stored row before the terminal one.
    const qsizetype manyAt = titles.indexOf(u"Many"_s);
    EXPECT_EQ(titles.indexOf(u"Terminal tie"_s), manyAt + 1);
    // The count is formatted by the default locale, so the expected text is built the same way; US
    // English gives "1,234 messages".
    EXPECT_EQ(rows.at(manyAt).detail, QLocale().toString(1234) + u" messages"_s);
    EXPECT_EQ(rows.at(manyAt + 1).detail, u"3 exchanges \u00B7 /srv/x"_s);
    const qsizetype oneAt = titles.indexOf(u"One message"_s);
    ASSERT_GE(oneAt, 0);
    // "Shadow" was two hours newer than "Many", yet the row under this id keeps the stored title,
    // kind and message count.
    EXPECT_EQ(rows.at(oneAt).id, one);
    EXPECT_FALSE(rows.at(oneAt).isTerminal);
    EXPECT_EQ(rows.at(oneAt).detail, u"1 message"_s);
    EXPECT_FALSE(titles.contains(u"Shadow"_s));

    // The limit cuts the merged list, and zero gives an empty list.
    EXPECT_EQ(chat.recentChats(2).size(), 2);
    EXPECT_TRUE(chat.recentChats(0).isEmpty());
    // The same rows as maps for the views, read by the keys "title" and "isTerminal".
    const QVariantList forViews = chat.recentChatRows(2);
    ASSERT_EQ(forViews.size(), 2);
    EXPECT_EQ(forViews.first().toMap().value(u"title"_s).toString(), u"Terminal newest"_s);
    EXPECT_TRUE(forViews.first().toMap().value(u"isTerminal"_s).toBool());
}

// 24 chats compete for 15 rows, 12 of each kind. Neither kind could fill the list alone, so the
// merged result has to be cut and still be in order.
TEST_F(CodePickersTest, RecentChatsNeverHoldMoreThanTheLimit)
{
    ChatViewModel &chat = make();
    // Two days back puts the terminal chats behind the stored ones, which get their time when
    // saved. They are one second apart among themselves.
    const QDateTime base = QDateTime::currentDateTimeUtc().addDays(-2);
    for (int i = 0; i < 12; ++i) {
        stored(chat, u"s%1"_s.arg(i), 1);
        terminal(u"t%1"_s.arg(i), base.addSecs(i), 1, QString());
    }
    const auto rows = chat.recentChats(15);
    ASSERT_EQ(rows.size(), 15);
    // Equal neighbours are allowed, since conversations saved in quick succession can share a
    // time.
    for (qsizetype i = 1; i < rows.size(); ++i)
        EXPECT_GE(rows.at(i - 1).updated, rows.at(i).updated);
}

// Three picks in a row on one chat: the model already selected, another one, and a name that
// matches no model. The sheet closes in all three cases, so the pending flag is set again before
// each pick.
TEST_F(CodePickersTest, PickingTheSelectedModelOnlyClosesTheSheet)
{
    ChatViewModel &chat = make();
    chat.setSelectedModel(AIModel::ClaudeSonnet55);
    chat.setModelPickerPending(true);
    chat.pickModel(AIModel::ClaudeSonnet55);
    EXPECT_FALSE(chat.modelPickerPending());
    EXPECT_TRUE(chat.messages().isEmpty());

    chat.setModelPickerPending(true);
    chat.pickModelNamed(u"x-ai/grok-4.6"_s);
    EXPECT_FALSE(chat.modelPickerPending());
    EXPECT_EQ(chat.selectedModel(), AIModel::Grok46);
    // Two messages in total also shows that the first pick added none.
    ASSERT_EQ(chat.messages().size(), 2);
    EXPECT_EQ(chat.messages().at(0).content, u"/model"_s);
    EXPECT_EQ(chat.messages().at(1).content, u"Model is now **Grok 4.6** (`x-ai/grok-4.6`)."_s);
    EXPECT_TRUE(chat.messages().at(1).isLocal);

    chat.setModelPickerPending(true);
    chat.pickModelNamed(u"no/such-model"_s);
    EXPECT_FALSE(chat.modelPickerPending());
    // An unknown name leaves the earlier selection standing.
    EXPECT_EQ(chat.selectedModel(), AIModel::Grok46);
}

// useTerminalFolder() returns true here even when it does not take the folder, so the return value
// does not tell whether the workspace moved. That is why isFolder(project) is checked after each
// case.
TEST_F(CodePickersTest, WorkThereGoesThroughTheWorkspaceRules)
{
    ChatViewModel &chat = make();
    // A folder of our own is taken; the root folder of the system never is.
    const QString project = home.file(u"project"_s);
    // The folder has to exist to be taken; "gone" further down is left uncreated for the opposite
    // case.
    QDir().mkpath(project);
    TerminalChat there = terminal(u"there"_s, QDateTime::currentDateTimeUtc(), 1, project);
    EXPECT_TRUE(chat.useTerminalFolder(there));
    EXPECT_TRUE(workspace.isFolder(project));

    // "/" is there but never followed: the chat carries on where the Voduzo folder is, said once.
    const QString shownProject = QString(project).replace(HomeFolder::real(), u"~"_s);
    TerminalChat root = terminal(u"root"_s, QDateTime::currentDateTimeUtc(), 1, u"/"_s);
    EXPECT_TRUE(chat.useTerminalFolder(root));
    // The repeated call must not add a second note, which the message count of 1 below confirms.
    EXPECT_TRUE(chat.useTerminalFolder(root));
    EXPECT_TRUE(workspace.isFolder(project));
    EXPECT_FALSE(chat.errorMessage());
    ASSERT_EQ(chat.messages().size(), 1);
    EXPECT_EQ(chat.messages().last().content, u"/, where this chat was started, is too broad or private to be the "
                                              "Voduzo folder, so it carries on in "_s
                                                  + shownProject + u"."_s);

    // A folder that is gone: the same, in its own words.
    const QString gone = home.file(u"gone"_s);
    TerminalChat vanished = terminal(u"vanished"_s, QDateTime::currentDateTimeUtc(), 1, gone);
    EXPECT_TRUE(chat.useTerminalFolder(vanished));
    EXPECT_TRUE(chat.useTerminalFolder(vanished));
    EXPECT_TRUE(workspace.isFolder(project));
    // One note for "/" and one for the folder that is gone, although each was tried twice.
    ASSERT_EQ(chat.messages().size(), 2);
    EXPECT_EQ(chat.messages().last().content, QString(gone).replace(HomeFolder::real(), u"~"_s)
                                                  + u", where this chat was started, is no longer there, so it "
                                                    u"carries on in "_s
                                                  + shownProject + u"."_s);
}

} // namespace
