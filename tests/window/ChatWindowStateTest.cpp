/*
 * Drives the chat window's state object over a view model, with no window drawn. Each test gets
 * its state from makeState and then acts from both sides: calls on the window state are checked in
 * vm(), and changes made in vm() are checked in the window state. Signal spies count what a plain
 * read of the end state would miss, such as a second load of the same conversation or a second
 * answer to one approval.
 */
#include "WindowFixture.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using Visibility = ChatWindowState::ColumnVisibility;
using ChatWindowStateTest = WindowFixture;

TEST_F(ChatWindowStateTest, StartsWithHiddenHistoryNoSelectionAndNoSheet)
{
    // A conversation is stored before the state is made, so the empty selection below shows that
    // having chats does not open one.
    stored({said(u"hello"_s)});
    ChatWindowState &window = makeState();
    EXPECT_EQ(window.columnVisibility(), Visibility::DetailOnly);
    EXPECT_FALSE(window.sidebarShown());
    EXPECT_FALSE(window.sidebarSelection());
    for (const bool open : {window.showSettings(), window.showConnectors(), window.videoSheetOpen(),
                            window.reviewSheetOpen(), window.codeModelSheetOpen(), window.resumeSheetOpen(),
                            window.approvalOpen()})
        EXPECT_FALSE(open);
    EXPECT_FALSE(vm().currentConversationID());
}

TEST_F(ChatWindowStateTest, SelectionAndOpenConversationFollowEachOther)
{
    const Conversation first = stored({said(u"first"_s)}, u"First"_s);
    const Conversation second = stored({said(u"second"_s)}, u"Second"_s);
    ChatWindowState &window = makeState();
    QSignalSpy reloads(&vm(), &ChatViewModel::messagesChanged);

    // Clicking a row opens it.
    window.setSidebarSelection(first.id);
    EXPECT_EQ(vm().currentConversationID(), first.id);
    ASSERT_EQ(vm().messages().size(), 1);
    EXPECT_EQ(vm().messages().constFirst().content, u"first"_s);
    // Counted after the first load, so that any later growth means the conversation was loaded
    // again.
    const auto loads = reloads.size();

    // Clearing the row opens nothing; the open row clicked again is not loaded again.
    window.setSidebarSelection(std::nullopt);
    EXPECT_EQ(vm().currentConversationID(), first.id);
    window.setSidebarSelection(first.id);
    EXPECT_EQ(reloads.size(), loads);

    // A conversation opened another way moves the highlight.
    vm().select(second.id);
    EXPECT_EQ(window.sidebarSelection(), second.id);

    // New chat clears the open conversation and the highlight; the same row opens again.
    window.newChat();
    EXPECT_FALSE(vm().currentConversationID());
    EXPECT_FALSE(window.sidebarSelection());
    // This row was highlighted until newChat, so a selection left behind there would make this
    // click look like no change.
    window.setSidebarSelection(second.id);
    EXPECT_EQ(vm().currentConversationID(), second.id);
    EXPECT_EQ(vm().messages().constFirst().content, u"second"_s);
}

TEST_F(ChatWindowStateTest, SidebarButtonFromEachState)
{
    ChatWindowState &window = makeState();
    const struct {
        Visibility from;
        Visibility to;
    } rows[] = {
        {Visibility::DetailOnly, Visibility::All},
        {Visibility::All, Visibility::DetailOnly},
        {Visibility::DoubleColumn, Visibility::DetailOnly},
        {Visibility::Automatic, Visibility::DetailOnly},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(int(row.from));
        window.setColumnVisibility(row.from);
        window.toggleSidebar();
        EXPECT_EQ(window.columnVisibility(), row.to);
        // Of the four rows, the sidebar is expected to show only after starting from DetailOnly.
        EXPECT_EQ(window.sidebarShown(), row.to != Visibility::DetailOnly);
    }
}

TEST_F(ChatWindowStateTest, ApprovalIsAnsweredOnceAndRefusedWhenTheWindowGoes)
{
    ChatWindowState &window = makeState();
    QSignalSpy decided(&window, &ChatWindowState::approvalDecided);
    const PendingToolCall call{QUuid::createUuid(), u"write_file"_s, u"Write notes.txt"_s, ConnectorRisk::Edit};
    window.setPendingApproval(call);
    EXPECT_TRUE(window.approvalOpen());
    window.decideApproval(true);
    // The second answer contradicts the first, so a single signal carrying true proves that the
    // later one is dropped.
    window.decideApproval(false);
    ASSERT_EQ(decided.size(), 1);
    EXPECT_TRUE(decided.at(0).at(0).toBool());
    EXPECT_FALSE(window.approvalOpen());

    window.setPendingApproval(call);
    // The spy keeps its own copy of the arguments, so it can be read after the state is destroyed,
    // when the reference called window no longer can.
    QSignalSpy lastWord(state.get(), &ChatWindowState::approvalDecided);
    state.reset();
    ASSERT_EQ(lastWord.size(), 1);
    EXPECT_FALSE(lastWord.at(0).at(0).toBool());
}
