/*
 * Puts a window next to chat sync and a second store that plays the other device. Tests change a
 * conversation through otherStore(), announce it, and look at what the window takes over. An
 * announced pull replaces or empties the open conversation, whereas a remote change in the store
 * is adopted only if it adds messages. A main run held open by the gate, or a running side task,
 * makes its conversation busy.
 */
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
        // An ASSERT in a helper leaves only the helper, so after a failure here the test itself
        // goes on.
        ASSERT_TRUE(chat.isLoading());
    }

    // Opening the gate only lets the run continue; the wait makes sure it has ended before the
    // test reads any state.
    void finishHeldRun(ChatViewModel &chat)
    {
        gate.notify();
        ASSERT_TRUE(testsupport::waitUntil([&chat] { return !chat.isLoading(); }));
    }

    // Every test that starts a held run opens the gate again before it ends, so no run is left
    // waiting.
    Notifier gate;
};

TEST_F(ChatSyncSideTest, NothingIsBusyWithoutARun)
{
    ChatViewModel &chat = make();
    const Conversation conversation = stored({said(u"hi"_s)});
    chat.select(conversation.id);
    // Being open in a window does not make a conversation busy; that takes a run.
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
    // The switch leaves the run going in the first conversation, so now there are two to protect:
    // the one the run writes to and the one on show.
    chat.select(b.id);

    EXPECT_TRUE(chat.isBusy(a.id));
    EXPECT_TRUE(chat.isBusy(b.id));
    // An unrelated id is not busy, so sync can go on with all other conversations during a run.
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
    // Plan and title are set so that it can be seen whether emptying the window clears more than
    // the messages.
    conversation.pendingPlan = PendingPlan{u"do it"_s, u"the plan"_s};
    conversation.customTitle = u"Mine"_s;
    otherStore().save(conversation, ChatKind::Chat);
    chat.select(conversation.id);
    ASSERT_TRUE(chat.pendingPlan());

    startHeldRun(chat);
    // The first list names changed conversations, the second deleted ones.
    sync.tellViewersApplied({}, {conversation.id});
    EXPECT_EQ(chat.currentConversationID(), conversation.id);
    EXPECT_FALSE(chat.messages().isEmpty());
    finishHeldRun(chat);

    // Announced a second time now that the run is over, and this time the window gives the
    // conversation up.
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
    // Only the window gets this message, which leaves it one ahead of the store.
    chat.deliver(said(u"shown only here"_s, MessageRole::Assistant), conversation.id);
    ASSERT_EQ(chat.messages().size(), 2);

    Conversation changed = conversation;
    changed.customTitle = u"Renamed elsewhere"_s;
    otherStore().save(changed, ChatKind::Chat);
    // An announcement about some other conversation must not reload the open one.
    sync.tellViewersApplied({QUuid::createUuid()}, {});
    EXPECT_EQ(chat.messages().size(), 2);
    // The stored copy wins although it is shorter: two messages become one, and the new title
    // comes with it.
    sync.tellViewersApplied({conversation.id}, {});
    EXPECT_EQ(chat.messages().size(), 1);
    EXPECT_EQ(chat.customTitle(), u"Renamed elsewhere"_s);
}

TEST_F(ChatSyncSideTest, RemoteChangesAreAdoptedOnlyWhenTheyAddMessages)
{
    ChatViewModel &chat = make();
    Conversation conversation = stored({said(u"hi"_s)});
    chat.select(conversation.id);

    // Only the title changes and the message count stays at one, so the window adopts nothing.
    conversation.customTitle = u"Edited title"_s;
    otherStore().save(conversation, ChatKind::Chat);
    chat.store().onRemoteChange();
    EXPECT_FALSE(chat.customTitle());

    // Now two stored messages stand against one shown, which is enough for messages and plan to be
    // taken over.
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
    // An ordinary conversation with the terminal chat's id and three messages. If any of the
    // notices were followed, the window would show three messages, or none, instead of one.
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
    // From here on the chat reference is dangling, so the rest uses only sync and the gate.
    model.reset();
    EXPECT_FALSE(sync.isBusy(conversation.id));
    // The list of windows must no longer lead to the one that is gone, even though its run had not
    // finished.
    sync.tellViewersApplied({conversation.id}, {});
    gate.notify();
    // Gives whatever is left of the held run a chance to resume while the fixture still exists.
    QCoreApplication::processEvents();
}

// A side task's in-between text is saved only when the task ends; a pull that came in meanwhile
// must neither drop it from the window nor lose the pulled message from the store.
TEST_F(ChatSyncSideTest, APullDuringASideTaskInTheOpenConversationLosesNoMessage)
{
    ChatViewModel &chat = make();
    chat.setMode(AppMode::Code);
    const Conversation open = stored({said(u"first"_s), said(u"reply"_s, MessageRole::Assistant)});
    chat.select(open.id);
    const ChatMessage remote = said(u"from the phone"_s);
    client.replies = {ScriptedModelClient::calls({{u"list_files"_s, u"{}"_s}}, u"Looking."_s),
                      ScriptedModelClient::answer(u"Found it."_s)};
    // Acts before the second answer only. By then "Looking." is on show but not yet saved, which
    // is the moment a pull could lose it.
    client.beforeAnswer = [&](int turn) {
        if (turn != 2)
            return;
        // Builds on the stored copy, which lacks "Looking.", just as a pull from another device
        // would.
        Conversation pulled = *otherStore().conversation(open.id);
        pulled.messages.append(remote);
        otherStore().save(pulled, ChatKind::Chat);
        // A side task makes its conversation busy just as a main run does. The pull is then handed
        // to the window directly, as if it had come in all the same.
        EXPECT_TRUE(sync.isBusy(open.id));
        chat.chatSyncApplied({open.id}, {});
    };

    chat.startSideTask(u"where is it?"_s);
    ASSERT_TRUE(testsupport::waitUntil([&chat] { return chat.sideTasks().isEmpty(); }));

    QStringList shown;
    for (const ChatMessage &message : chat.messages())
        shown.append(message.content);
    // The window keeps its own five lines in order and does not take in the pulled message while
    // the task runs.
    EXPECT_EQ(shown, (QStringList{u"first"_s, u"reply"_s, u"/btw where is it?"_s, u"Looking."_s,
                                  u"↳ _/btw where is it?_\n\nFound it."_s}));
    QStringList saved;
    const QList<ChatMessage> messages = otherStore().conversation(open.id)->messages;
    for (const ChatMessage &message : messages)
        saved.append(message.content);
    // The final save has to merge: the store ends up with the phone's message and all five lines
    // shown. Only presence is checked, not order.
    EXPECT_TRUE(saved.contains(u"from the phone"_s));
    for (const QString &line : std::as_const(shown))
        EXPECT_TRUE(saved.contains(line)) << line.toStdString();
}

} // namespace
