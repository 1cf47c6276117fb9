#include "ChatFixture.h"

#include "core/Notifier.h"

using namespace Qt::StringLiterals;

namespace {

class ChatSyncSideTest : public ChatFixture
{
protected:
    // A main run that goes on, whatever cancels it, until the gate opens.
    void startHeldRun(ChatViewModel &chat)
    {
        chat.runTask(u"/held"_s, false, [this](CancellationToken) -> QCoro::Task<> { co_await gate.wait(); });
        ASSERT_TRUE(chat.isLoading());
    }

    void finishHeldRun(ChatViewModel &chat)
    {
        gate.notify();
        ASSERT_TRUE(testsupport::waitUntil([&chat] { return !chat.isLoading(); }));
    }

    Notifier gate;
};

TEST_F(ChatSyncSideTest, NothingIsBusyWithoutARun)
{
    ChatViewModel &chat = make();
    const Conversation conversation = stored({said(u"hi"_s)});
    chat.select(conversation.id);
    EXPECT_FALSE(chat.isBusy(conversation.id));
    EXPECT_FALSE(sync.isBusy(conversation.id));
}

TEST_F(ChatSyncSideTest, DuringARunItsConversationAndTheOpenOneAreBusy)
{
    ChatViewModel &chat = make();
    const Conversation a = stored({said(u"a"_s)});
    const Conversation b = stored({said(u"b"_s)});
    chat.select(a.id);
    startHeldRun(chat);
    chat.select(b.id);

    EXPECT_TRUE(chat.isBusy(a.id));
    EXPECT_TRUE(chat.isBusy(b.id));
    EXPECT_FALSE(chat.isBusy(QUuid::createUuid()));
    // Chat sync asks every window it knows.
    EXPECT_TRUE(sync.isBusy(a.id));
    finishHeldRun(chat);
    EXPECT_FALSE(chat.isBusy(a.id));
}

TEST_F(ChatSyncSideTest, APulledDeletionEmptiesTheWindowUnlessARunGoesOn)
{
    ChatViewModel &chat = make();
    Conversation conversation = stored({said(u"hi"_s)});
    conversation.pendingPlan = PendingPlan{u"do it"_s, u"the plan"_s};
    conversation.customTitle = u"Mine"_s;
    otherStore().save(conversation, ChatKind::Chat);
    chat.select(conversation.id);
    ASSERT_TRUE(chat.pendingPlan());

    startHeldRun(chat);
    sync.tellViewersApplied({}, {conversation.id});
    EXPECT_EQ(chat.currentConversationID(), conversation.id);
    EXPECT_FALSE(chat.messages().isEmpty());
    finishHeldRun(chat);

    sync.tellViewersApplied({}, {conversation.id});
    EXPECT_FALSE(chat.currentConversationID());
    EXPECT_TRUE(chat.messages().isEmpty());
    EXPECT_FALSE(chat.pendingPlan());
    EXPECT_FALSE(chat.customTitle());
    EXPECT_FALSE(chat.contextSummary());
}

TEST_F(ChatSyncSideTest, APulledChangeReplacesTheOpenConversationEvenWithFewerMessages)
{
    ChatViewModel &chat = make();
    const Conversation conversation = stored({said(u"hi"_s)});
    chat.select(conversation.id);
    chat.deliver(said(u"shown only here"_s, MessageRole::Assistant), conversation.id);
    ASSERT_EQ(chat.messages().size(), 2);

    Conversation changed = conversation;
    changed.customTitle = u"Renamed elsewhere"_s;
    otherStore().save(changed, ChatKind::Chat);
    sync.tellViewersApplied({QUuid::createUuid()}, {});
    EXPECT_EQ(chat.messages().size(), 2);
    sync.tellViewersApplied({conversation.id}, {});
    EXPECT_EQ(chat.messages().size(), 1);
    EXPECT_EQ(chat.customTitle(), u"Renamed elsewhere"_s);
}

TEST_F(ChatSyncSideTest, RemoteChangesAreAdoptedOnlyWhenTheyAddMessages)
{
    ChatViewModel &chat = make();
    Conversation conversation = stored({said(u"hi"_s)});
    chat.select(conversation.id);

    conversation.customTitle = u"Edited title"_s;
    otherStore().save(conversation, ChatKind::Chat);
    chat.store().onRemoteChange();
    EXPECT_FALSE(chat.customTitle());

    conversation.messages.append(said(u"from the other device"_s, MessageRole::Assistant));
    conversation.pendingPlan = PendingPlan{u"req"_s, u"plan"_s};
    otherStore().save(conversation, ChatKind::Chat);
    chat.store().onRemoteChange();
    EXPECT_EQ(chat.messages().size(), 2);
    EXPECT_EQ(chat.pendingPlan(), conversation.pendingPlan);
    // Title and summary are not taken over here.
    EXPECT_FALSE(chat.customTitle());
}

TEST_F(ChatSyncSideTest, AnOpenTerminalChatIgnoresPullsAndRemoteChanges)
{
    ChatViewModel &chat = make();
    chat.setMode(AppMode::Code);
    const TerminalChat terminal = terminalChat();
    chat.select(terminal.id);
    Conversation sameID;
    sameID.id = terminal.id;
    sameID.messages = {said(u"one"_s), said(u"two"_s), said(u"three"_s)};
    otherStore().save(sameID, ChatKind::Chat);

    chat.store().onRemoteChange();
    sync.tellViewersApplied({terminal.id}, {});
    sync.tellViewersApplied({}, {terminal.id});
    EXPECT_EQ(chat.messages().size(), 1);
    EXPECT_EQ(chat.currentConversationID(), terminal.id);
}

TEST_F(ChatSyncSideTest, AGoneWindowDropsOutOfChatSync)
{
    ChatViewModel &chat = make();
    const Conversation conversation = stored({said(u"a"_s)});
    chat.select(conversation.id);
    startHeldRun(chat);
    ASSERT_TRUE(sync.isBusy(conversation.id));
    model.reset();
    EXPECT_FALSE(sync.isBusy(conversation.id));
    sync.tellViewersApplied({conversation.id}, {});
    gate.notify();
    QCoreApplication::processEvents();
}

} // namespace
