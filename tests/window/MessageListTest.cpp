#include "WindowView.h"

#include "core/Async.h"
#include "rendering/ReplyBlocksModel.h"
#include "rendering/TextPieces.h"
#include "window/MessageBlocksModel.h"
#include "window/MessagesModel.h"

#include "support/LogCapture.h"
#include "support/Pixels.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QQmlProperty>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string_view>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace std::string_view_literals;

namespace {
class MessageListTest : public WindowViewFixture
{
protected:
    [[nodiscard]] QQuickItem *list() const { return item(u"messageList"_s); }
    [[nodiscard]] qreal contentY() const { return list()->property("contentY").toReal(); }
    [[nodiscard]] bool scrolling() const { return list()->property("scrolling").toBool(); }
    void waitForScroll() const { ASSERT_TRUE(testsupport::waitUntil([this] { return !scrolling(); })); }
    // The user turns the wheel up, away from the end, and the list goes to its start.
    void scrollToTop() const
    {
        turnWheel(list(), 1);
        QCoreApplication::processEvents();
        QMetaObject::invokeMethod(list(), "positionViewAtBeginning");
        QCoreApplication::processEvents();
    }
    // The bottom of an item in the list's own coordinates.
    [[nodiscard]] qreal bottomInList(QQuickItem *inside) const
    {
        return inside->mapToItem(list(), QPointF(0, inside->height())).y();
    }
    [[nodiscard]] QQuickItem *lastRow() const
    {
        QQuickItem *row = nullptr;
        const int last = list()->property("count").toInt() - 1;
        QMetaObject::invokeMethod(list(), "itemAtIndex", Q_RETURN_ARG(QQuickItem *, row), Q_ARG(int, last));
        return row;
    }

    // A conversation of many bubbles, open in the window.
    Conversation openLong(int count = 30)
    {
        QList<ChatMessage> messages;
        for (int i = 0; i < count; ++i)
            messages.append(said(u"Message %1"_s.arg(i), MessageRole::User, i % 3 == 0));
        Conversation conversation = stored(messages);
        vm().select(conversation.id);
        return conversation;
    }
};
} // namespace

TEST_F(MessageListTest, OnlyACountChangeScrollsToTheLastRow)
{
    makeState();
    show();
    const qreal top = contentY();
    Conversation conversation = openLong();
    waitForScroll();
    // Opening the conversation changed the count: the last row's bottom meets the list's.
    ASSERT_NE(lastRow(), nullptr);
    EXPECT_NEAR(bottomInList(lastRow()), list()->height(), 1);
    EXPECT_GT(contentY(), top);

    // A changed text leaves the list where it is.
    scrollToTop();
    const qreal atTop = contentY();
    QList<ChatMessage> edited = vm().messages();
    edited[29].content = u"Message 29, edited at length"_s;
    state->messages()->apply(edited);
    QCoreApplication::processEvents();
    EXPECT_FALSE(scrolling());
    EXPECT_EQ(contentY(), atTop);

    // An appended message scrolls to it.
    vm().deliver(said(u"the newest"_s), conversation.id);
    EXPECT_TRUE(scrolling());
    waitForScroll();
    EXPECT_NEAR(bottomInList(lastRow()), list()->height(), 1);

    // Emptying the chat does not scroll and shows the empty state.
    vm().newChat();
    EXPECT_FALSE(scrolling());
    EXPECT_TRUE(testsupport::waitUntil([this] { return item(u"emptyState"_s)->isVisible(); }));
}

// A user's message of a megabyte opens as a row per piece of it, of which the list makes only
// those near its visible part; the window answers at once (a queued call runs, a frame is drawn)
// and draws the message's end and, scrolled up, its start.
TEST_F(MessageListTest, AMegabyteUserMessageOpensInPiecesAndLeavesTheWindowAnswering)
{
    const QString text = u"*a"_s.repeated(512 * 1024) + u" the end"_s;
    for (const auto appearance : {AppAppearance::Dark, AppAppearance::Light}) {
        const bool dark = appearance == AppAppearance::Dark;
        view.reset();
        makeState();
        show(appearance);
        vm().select(stored({said(text), said(u"A short answer."_s, MessageRole::Assistant)}).id);
        bool answered = false;
        QMetaObject::invokeMethod(view.get(), [&] { answered = true; }, Qt::QueuedConnection);
        bool drawn = false;
        QObject::connect(view.get(), &QQuickWindow::frameSwapped, view.get(), [&] { drawn = true; });
        ASSERT_TRUE(testsupport::waitUntil([&] { return answered && drawn; }));
        waitForScroll();

        // Its rows are its pieces; few of them are made.
        const int pieces = state->blocks()->rowOfMessage(1);
        ASSERT_GT(pieces, 300);
        const QList<QQuickItem *> made = all(u"bubbleText"_s);
        EXPECT_LT(made.size(), 40);
        const auto shows = [&](const QString &part) {
            return std::ranges::any_of(all(u"bubbleText"_s), [&](QQuickItem *piece) {
                return piece->isVisible() && piece->property("text").toString().contains(part);
            });
        };
        EXPECT_TRUE(shows(u"the end"_s));
        if (dark)
            shoot(u"message-list-long-user-message-end"_s);
        scrollToTop();
        const QString first = text.left(TextPieces::textCharacters);
        ASSERT_TRUE(testsupport::waitUntil([&] {
            return std::ranges::any_of(all(u"bubbleText"_s), [&](QQuickItem *piece) {
                return piece->isVisible() && piece->property("text").toString() == first
                    && piece->mapToItem(list(), QPointF()).y() < list()->height();
            });
        }));
        shoot(u"message-list-long-user-message"_s + (dark ? u"-dark"_s : u"-light"_s));
    }
}

// Opening a long chat scrolls only over its last screen, so the rows above are never made on
// the way; it still ends with the last row at the bottom.
TEST_F(MessageListTest, OpeningALongChatScrollsOverItsLastScreenOnly)
{
    makeState();
    show();
    openLong(300);
    ASSERT_TRUE(scrolling());
    const qreal from = contentY();
    waitForScroll();
    const qreal to = contentY();
    EXPECT_GT(to, from);
    EXPECT_LE(to - from, list()->height() + 1);
    ASSERT_NE(lastRow(), nullptr);
    EXPECT_NEAR(bottomInList(lastRow()), list()->height(), 1);
}

// While the last row shows whole the list keeps it so: the row growing, the list getting shorter
// and another chat opening (with as many messages) all leave the last row at the bottom. Scrolled
// away from the end, the list stays where the user left it.
TEST_F(MessageListTest, AtItsEndTheListKeepsItsLastRowShown)
{
    makeState();
    show();
    openLong();
    waitForScroll();
    const auto lastRowAtBottom = [this] {
        QQuickItem *last = lastRow();
        return last && std::abs(bottomInList(last) - list()->height()) <= 1;
    };
    ASSERT_TRUE(lastRowAtBottom());

    const auto grow = [this](const QString &text) {
        QList<ChatMessage> edited = vm().messages();
        edited.last().content = text;
        state->messages()->apply(edited);
    };
    // In the frame that shows it grown.
    grow(u"A last message that grew:\n"_s + u"one more line\n"_s.repeated(12));
    view->grabWindow();
    EXPECT_TRUE(lastRowAtBottom()) << bottomInList(lastRow()) << " " << list()->height();
    EXPECT_FALSE(scrolling());

    // A taller composer makes the list shorter.
    const qreal tall = list()->height();
    vm().setInputText(u"a draft\n"_s.repeated(5));
    ASSERT_TRUE(testsupport::waitUntil([&] { return list()->height() < tall; }));
    EXPECT_TRUE(testsupport::waitUntil(lastRowAtBottom)) << bottomInList(lastRow()) << " " << list()->height();
    vm().setInputText({});

    // Another chat of as many messages opens at its last one too.
    QList<ChatMessage> other;
    for (int i = 0; i < 30; ++i)
        other.append(said(u"Other %1\nwith a second line"_s.arg(i)));
    list()->setProperty("contentY", list()->property("originY"));
    vm().select(stored(other).id);
    waitForScroll();
    ASSERT_EQ(list()->property("count").toInt(), 30);
    EXPECT_TRUE(testsupport::waitUntil(lastRowAtBottom)) << bottomInList(lastRow()) << " " << list()->height();

    // Scrolled up, the list stays where the user left it as the last row grows.
    turnWheel(list(), 4);
    const qreal left = contentY();
    ASSERT_FALSE(lastRowAtBottom());
    grow(u"It grew:\n"_s + u"another line\n"_s.repeated(12));
    view->grabWindow();
    EXPECT_NEAR(contentY(), left, 1);
    EXPECT_FALSE(lastRowAtBottom());
}

TEST_F(MessageListTest, AnActivityChangeScrollsToTheCard)
{
    makeState();
    show();
    openLong();
    waitForScroll();
    ActivityPresenter *activity = state->activity();
    QQuickItem *card = item(u"activityCard"_s);
    AgentActivity progress = AgentActivity::startingStep(1);
    for (int step = 0; step < 3; ++step) {
        SCOPED_TRACE(step);
        scrollToTop();
        activity->setActivity(progress);
        EXPECT_TRUE(scrolling());
        waitForScroll();
        EXPECT_TRUE(card->isVisible());
        EXPECT_NEAR(bottomInList(card) + 20, list()->height(), 1);
        progress.advance(step == 0 ? AgentActivity::Phase::Processing : AgentActivity::Phase::MakingEdits);
        progress.step = step + 2;
    }
    // The run ends: the card goes and nothing scrolls.
    scrollToTop();
    activity->setActivity(std::nullopt);
    EXPECT_FALSE(scrolling());
    EXPECT_TRUE(testsupport::waitUntil([card] { return !card->isVisible(); }));
}

TEST_F(MessageListTest, ARunInAnEmptyChatShowsTheCardNotTheGreeting)
{
    makeState();
    show();
    QQuickItem *emptyState = item(u"emptyState"_s);
    ASSERT_TRUE(emptyState->isVisible());
    EXPECT_EQ(find(u"greeting"_s)->property("text").toString(),
              EmptyStatePresenter::content(true, AppMode::Chat, vm().greetingIndex(), {}).greeting);

    state->activity()->setActivity(AgentActivity::startingStep(1));
    EXPECT_TRUE(testsupport::waitUntil([&] { return !emptyState->isVisible(); }));
    EXPECT_TRUE(testsupport::waitUntil([&] { return item(u"activityCard"_s)->isVisible(); }));
    state->activity()->setActivity(std::nullopt);
    EXPECT_TRUE(testsupport::waitUntil([&] { return emptyState->isVisible(); }));
}

TEST_F(MessageListTest, StopCancelsTheRunOnce)
{
    makeState();
    show();
    int runs = 0;
    int cancelled = 0;
    vm().runTask(u"/plan a trip"_s, true, [&](CancellationToken token) -> QCoro::Task<> {
        ++runs;
        try {
            co_await sleepFor(1h, token);
        } catch (const CancelledError &) {
            ++cancelled;
            throw;
        }
    });
    ASSERT_TRUE(testsupport::waitUntil([this] { return item(u"activityCard"_s)->isVisible(); }));
    click(u"stopButton"_s);
    ASSERT_TRUE(testsupport::waitUntil([this] { return !vm().isLoading(); }));
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(cancelled, 1);
    EXPECT_EQ(vm().errorMessage(), std::optional(u"Stopped."_s));
    EXPECT_FALSE(vm().runningTask());

    // Stop with no run going changes nothing.
    const auto messages = vm().messages();
    vm().stopRun();
    EXPECT_EQ(vm().messages(), messages);
    EXPECT_EQ(cancelled, 1);
}

TEST_F(MessageListTest, AnAccentChangeRecoloursTheLocalCapsules)
{
    CodeSettings::shared().setAccent(CodeAccent::Purple);
    makeState();
    show();
    vm().select(stored({said(u"/diagnostics"_s, MessageRole::User, true), said(u"hello"_s)}).id);
    ASSERT_TRUE(testsupport::waitUntil([this] { return item(u"localCapsule"_s) != nullptr; }));
    QQuickItem *capsule = item(u"localCapsule"_s);
    const auto tint = [](CodeAccent accent) {
        QColor color = accentColor(accent);
        color.setAlphaF(0.16f);
        return color;
    };
    EXPECT_EQ(capsule->property("color").value<QColor>().rgba(), tint(CodeAccent::Purple).rgba());
    const QColor bubble = item(u"bubbleBackground"_s)->property("color").value<QColor>();

    CodeSettings::shared().setAccent(CodeAccent::Green);
    EXPECT_EQ(capsule->property("color").value<QColor>().rgba(), tint(CodeAccent::Green).rgba());
    EXPECT_EQ(item(u"bubbleBackground"_s)->property("color").value<QColor>(), bubble);
    CodeSettings::shared().setAccent(CodeAccent::Purple);
}

TEST_F(MessageListTest, EmptyStateScreenshots)
{
    ASSERT_TRUE(testsupport::awaitTask(routing.load()).ok());
    const struct {
        QString name;
        QString proxy;
        QString displayName;
    } rows[] = {
        {u"greeting"_s, u"https://vantry.example"_s, QString()},
        {u"greeting-name"_s, u"https://vantry.example"_s, u"Ada"_s},
        {u"no-model"_s, QString(), QString()},
    };
    for (const auto &row : rows) {
        for (const auto appearance : {AppAppearance::Dark, AppAppearance::Light}) {
            const bool dark = appearance == AppAppearance::Dark;
            SCOPED_TRACE((row.name + (dark ? u" dark"_s : u" light"_s)).toStdString());
            view.reset();
            makeState(row.proxy);
            show(appearance, {{u"displayName"_s, row.displayName}});
            const bool configured = !row.proxy.isEmpty();
            EXPECT_EQ(item(u"greeting"_s)->isVisible(), configured);
            EXPECT_EQ(item(u"noModelTitle"_s)->isVisible(), !configured);
            if (!row.displayName.isEmpty()) {
                EXPECT_TRUE(find(u"greeting"_s)->property("text").toString().contains(row.displayName));
            }
            const QImage shot = shoot(u"message-list-"_s + row.name + (dark ? u"-dark"_s : u"-light"_s));
            EXPECT_GT(testsupport::inkedPixels(shot.copy(0, 150, shot.width(), 200), shot.pixelColor(500, 400)), 200);
        }
    }
}

TEST_F(MessageListTest, ActivityCardScreenshots)
{
    AgentActivity phases = AgentActivity::startingStep(3);
    phases.advance(AgentActivity::Phase::Processing);
    phases.advance(AgentActivity::Phase::MakingEdits);
    AgentActivity tasks;
    tasks.step = 2;
    tasks.tasksTitle = u"Vor"_s;
    tasks.tasks = {
        {0, u"Claude Opus 5"_s, AIProvider::Anthropic, u"Outline the article and list its sources"_s,
         AgentActivity::TaskEntry::State::Done},
        {1, u"Gemini 3.1 Pro"_s, AIProvider::Google,
         u"Write the first draft of every section, keeping the tone of the outline and citing each source where it is used"_s,
         AgentActivity::TaskEntry::State::Running},
        {2, u"ChatGPT oss 120b"_s, AIProvider::OpenAI, u"Check the facts"_s, AgentActivity::TaskEntry::State::Pending},
    };
    for (const auto appearance : {AppAppearance::Dark, AppAppearance::Light}) {
        const bool dark = appearance == AppAppearance::Dark;
        view.reset();
        makeState();
        show(appearance);
        vm().select(stored({said(u"Write me an article about tide pools"_s)}).id);
        for (const auto &[name, activity] : {std::pair{u"phases-step3"_s, phases}, std::pair{u"tasks"_s, tasks}}) {
            SCOPED_TRACE(name.toStdString());
            state->activity()->setActivity(activity);
            ASSERT_TRUE(testsupport::waitUntil([this] { return !scrolling(); }));
            EXPECT_EQ(find(u"activityHeader"_s)->property("text").toString(),
                      name == u"tasks"_s ? u"Vor"_s : u"Step 3"_s);
            shoot(u"activity-"_s + name + (dark ? u"-dark"_s : u"-light"_s));
        }
    }
}

TEST_F(MessageListTest, MixedConversationScreenshots)
{
    ChatMessage reply(MessageRole::Assistant,
                      u"Here is the plan:\n\n- **pack** the bags\n- book the *train*\n\n```sh\nmake trip\n```"_s);
    reply.respondingModel = AIModel::GptOSS120B;
    ChatMessage mix(MessageRole::Assistant, u"Vor answers without a logo."_s);
    mix.respondingModel = AIModel::Mix;
    const QList<ChatMessage> messages{
        said(u"Plan a **weekend** trip to the coast"_s),
        reply,
        said(u"/diagnostics"_s, MessageRole::User, true),
        said(u"**Diagnostics**\n\nEverything looks fine."_s, MessageRole::Assistant, true),
        said(u"And without a model?"_s),
        mix,
    };
    for (const auto appearance : {AppAppearance::Dark, AppAppearance::Light}) {
        const bool dark = appearance == AppAppearance::Dark;
        view.reset();
        makeState();
        show(appearance);
        vm().select(stored(messages).id);
        waitForScroll();
        scrollToTop();
        // The user's Markdown stays as typed; the reply's is drawn.
        EXPECT_EQ(item(u"bubbleText"_s)->property("text").toString().isEmpty(), false);
        EXPECT_TRUE(testsupport::waitUntil([this] { return item(u"modelBadge"_s) != nullptr; }));
        expectRepliesDrawn(shoot(u"message-list-mixed"_s + (dark ? u"-dark"_s : u"-light"_s)));
    }
}

TEST_F(MessageListTest, PageKeysInTheEmptyComposerScrollTheList)
{
    makeState();
    show();
    openLong(60);
    waitForScroll();
    QQuickItem *field = item(u"composerField"_s);
    field->forceActiveFocus();
    ASSERT_TRUE(testsupport::waitUntil([field] { return field->hasActiveFocus(); }));
    const qreal page = list()->height() * 0.9;
    QMetaObject::invokeMethod(list(), "positionViewAtEnd");
    const auto atStart = [this] { return list()->property("atYBeginning").toBool(); };
    // The last row shown whole at the bottom.
    const auto atEnd = [this] {
        QQuickItem *last = lastRow();
        return last && bottomInList(last) <= list()->height() + 1 && bottomInList(last) > list()->height() - 40;
    };
    const auto moved = [this, page](qreal from, qreal by) { return std::abs(contentY() - (from + by * page)) <= 1; };

    const struct {
        const char *name;
        Qt::Key key;
        std::function<bool(qreal)> reached; // given where the list was
    } rows[] = {
        {"Home goes to the first row", Qt::Key_Home, [&](qreal) { return atStart(); }},
        {"Page Down moves down most of a screen", Qt::Key_PageDown, [&](qreal from) { return moved(from, 1); }},
        {"and again", Qt::Key_PageDown, [&](qreal from) { return moved(from, 1); }},
        {"Page Up moves back", Qt::Key_PageUp, [&](qreal from) { return moved(from, -1); }},
        {"End goes to the last row", Qt::Key_End, [&](qreal) { return atEnd(); }},
        {"Page Down at the end stays there", Qt::Key_PageDown, [&](qreal) { return atEnd(); }},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const qreal from = contentY();
        QTest::keyClick(view.get(), row.key);
        // The list lays its rows out on the next frame.
        EXPECT_TRUE(testsupport::waitUntil([&] { return row.reached(from); }, 5s))
            << "from " << from << " to " << contentY();
        EXPECT_TRUE(field->hasActiveFocus());
    }

    // With text in the field the keys stay with the text.
    for (const char key : "draft"sv)
        QTest::keyClick(view.get(), key);
    ASSERT_EQ(vm().inputText(), u"draft"_s);
    for (const Qt::Key key : {Qt::Key_Home, Qt::Key_PageUp}) {
        const qreal from = contentY();
        QTest::keyClick(view.get(), key);
        EXPECT_EQ(contentY(), from);
    }
    EXPECT_EQ(field->property("cursorPosition").toInt(), 0);
}

// Rows the list lets go are made again for other messages and blocks as it scrolls: every row on
// screen, on the way down and back up, shows its own message (text, badge, picture and drawn
// Markdown), never the one it showed before.
// The rows the list keeps for reuse go with the chat they drew: once another chat or a new one is
// open, no row under the list holds the text of the chat left, though its rows were pooled by
// scrolling from its end (paragraphs) to its start (a long question in pieces) and no row of the
// next chat asks for them.
TEST_F(MessageListTest, NoRowOfALeftChatStaysOnceAnotherOpens)
{
    QStringList paragraphs;
    for (int i = 0; i < 120; ++i)
        paragraphs.append(u"Left chat paragraph %1."_s.arg(i));
    ChatMessage reply(MessageRole::Assistant, paragraphs.join(u"\n\n"_s));
    reply.respondingModel = AIModel::GptOSS120B;
    const auto holdsLeftChat = [](QQuickItem *item, const auto &self) -> bool {
        if (item->property("text").toString().contains(u"Left chat"_s))
            return true;
        const QList<QQuickItem *> children = item->childItems();
        return std::ranges::any_of(children, [&](QQuickItem *child) { return self(child, self); });
    };
    // Leaving as the user does, from the event loop: a click on another history row, or New Chat.
    const struct {
        const char *name;
        std::function<void(ChatWindowState &, const QUuid &)> leave;
    } ways[] = {
        {"another chat", [](ChatWindowState &window, const QUuid &other) { window.setSidebarSelection(other); }},
        {"a new chat", [](ChatWindowState &window, const QUuid &) { window.viewModel().newChat(); }},
    };
    for (const auto &way : ways) {
        SCOPED_TRACE(way.name);
        view.reset();
        makeState();
        show();
        const QUuid left = stored({said(u"Left chat question. "_s.repeated(1500)), reply}).id;
        const QUuid other = stored({said(u"Hello"_s), said(u"Hi."_s, MessageRole::Assistant)}).id;
        QMetaObject::invokeMethod(state.get(), [&] { state->setSidebarSelection(left); }, Qt::QueuedConnection);
        ASSERT_TRUE(testsupport::waitUntil([&] { return vm().currentConversationID() == left; }));
        waitForScroll();
        scrollToTop();
        waitForScroll();

        QMetaObject::invokeMethod(state.get(), [&] { way.leave(*state, other); }, Qt::QueuedConnection);
        ASSERT_TRUE(testsupport::waitUntil([&] { return vm().currentConversationID() != left; }));
        EXPECT_TRUE(testsupport::waitUntil([&] {
            QQuickItem *content = list()->property("contentItem").value<QQuickItem *>();
            return !holdsLeftChat(content, holdsLeftChat);
        }));
    }
}

TEST_F(MessageListTest, RowsScrolledAwayAndBackShowTheirOwnMessage)
{
    QList<ChatMessage> messages;
    for (int i = 0; i < 80; ++i) {
        const QString word = u"word%1z"_s.arg(i);
        switch (i % 4) {
        case 0:
            // One long question, drawn as a row per piece.
            messages.append(said(u"Question %1 about %2 "_s.arg(i).arg(word).repeated(i == 40 ? 400 : 1)));
            break;
        case 1: {
            ChatMessage reply(MessageRole::Assistant, i % 8 == 1 ? u"A short answer: %1."_s.arg(word)
                                                                 : u"Steps:\n\n- first\n- then %1\n"_s.arg(word));
            reply.respondingModel = i % 3 ? AIModel::GptOSS120B : AIModel::Mix;
            if (i % 8 == 5)
                reply.imageFilename = u"picture%1.png"_s.arg(i);
            messages.append(reply);
            break;
        }
        case 2:
            messages.append(said(u"/command %1"_s.arg(word), MessageRole::User, true));
            break;
        default: {
            // A command's answer may name a model; its row still shows no badge.
            ChatMessage answer = said(u"## Local %1\n\nDone."_s.arg(word), MessageRole::Assistant, true);
            answer.respondingModel = AIModel::GptOSS120B;
            messages.append(answer);
            break;
        }
        }
    }
    makeState();
    show();
    vm().select(stored(messages).id);
    waitForScroll();
    MessagesModel *model = state->messages();

    // Every row laid out now is checked against the message and block at its index, as the next
    // frame shows it.
    MessageBlocksModel *blocks = state->blocks();
    static const QRegularExpression anyWord(u"word\\d+z"_s);
    const auto words = [](const QString &text) {
        QStringList found;
        for (auto match = anyWord.globalMatch(text); match.hasNext();)
            found.append(match.next().captured());
        return found;
    };
    const auto expectOwnMessages = [&](const char *where) {
        SCOPED_TRACE(where);
        view->grabWindow();
        int checked = 0;
        for (int index = 0; index < blocks->rowCount(); ++index) {
            QQuickItem *row = nullptr;
            QMetaObject::invokeMethod(list(), "itemAtIndex", Q_RETURN_ARG(QQuickItem *, row), Q_ARG(int, index));
            if (!row)
                continue;
            ++checked;
            const QModelIndex block = blocks->index(index);
            const QModelIndex at = model->index(blocks->messageOfRow(index));
            const QString word = u"word%1z"_s.arg(at.row());
            const QString content = at.data(MessagesModel::ContentRole).toString();
            const auto kind = block.data(MessageBlocksModel::RowKindRole).toInt();
            // Every text the row draws, its own included when it is one.
            QList<QQuickItem *> texts = under(row, u"textBlock"_s);
            if (row->objectName() == u"textBlock"_s)
                texts.prepend(row);
            QString drawn;
            for (QQuickItem *text : texts)
                drawn += text->property("text").toString();
            switch (MessageBlocksModel::RowKind(kind)) {
            case MessageBlocksModel::RowKind::User:
                // A piece of its own message.
                EXPECT_EQ(row->property("plainText").toString(), block.data(ReplyBlocksModel::TextRole).toString())
                    << "row " << index;
                EXPECT_TRUE(content.contains(row->property("plainText").toString())) << "row " << index;
                break;
            case MessageBlocksModel::RowKind::LocalUserLine:
                EXPECT_EQ(row->property("content").toString(), content) << "row " << index;
                break;
            case MessageBlocksModel::RowKind::ReplyHead: {
                EXPECT_EQ(row->property("badgeText").toString(), at.data(MessagesModel::BadgeTextRole).toString());
                const QString image = at.data(MessagesModel::ImageFilenameRole).toString();
                EXPECT_EQ(row->property("imageFilename").toString(), image) << "row " << index;
                const QList<QQuickItem *> shown = under(row, u"replyImage"_s);
                ASSERT_EQ(shown.size(), 1);
                EXPECT_EQ(shown.constFirst()->property("active").toBool(), !image.isEmpty()) << "row " << index;
                break;
            }
            case MessageBlocksModel::RowKind::LocalReply: {
                // A command's answer names a model here, yet shows no badge: its card only.
                EXPECT_EQ(row->property("content").toString(), content) << "row " << index;
                EXPECT_TRUE(under(row, u"modelBadge"_s).isEmpty());
                EXPECT_EQ(under(row, u"localCard"_s).size(), 1);
                EXPECT_TRUE(drawn.contains(word)) << "row " << index << " draws " << drawn.left(200).toStdString();
                for (const QString &shown : words(drawn))
                    EXPECT_EQ(shown, word) << "row " << index;
                break;
            }
            default:
                // A block of a reply: its own block's words, and nothing left of the one it showed
                // before.
                EXPECT_EQ(words(drawn), words(block.data(ReplyBlocksModel::HtmlRole).toString()))
                    << "row " << index << " draws " << drawn.left(200).toStdString();
                break;
            }
        }
        EXPECT_GT(checked, 0);
    };

    expectOwnMessages("opened at the end");
    // The user leaves the end, so the list stays where it is put.
    turnWheel(list(), 1);
    const qreal step = list()->height() * 0.6;
    const auto scrollBy = [&](qreal by) {
        const qreal top = list()->property("originY").toReal();
        const qreal bottom = top + list()->property("contentHeight").toReal() - list()->height();
        list()->setProperty("contentY", std::clamp(contentY() + by, top, std::max(top, bottom)));
        view->grabWindow();
    };
    while (!list()->property("atYBeginning").toBool()) {
        scrollBy(-step);
        expectOwnMessages("on the way up");
    }
    while (!list()->property("atYEnd").toBool()) {
        scrollBy(step);
        expectOwnMessages("on the way down");
    }
}

namespace {

// Replies far longer than the rows a reply makes in its first slice, and the text of the last line
// each draws.
struct LongReply {
    const char *name;
    QString text;
    QString lastLine;
};

QList<LongReply> longReplies()
{
    QString paragraphs, items, code = u"```\n"_s;
    for (int i = 1; i <= 80; ++i) {
        paragraphs += u"Paragraph %1 of 80, which says what the one before it said, at a length that takes a "
                      "line or two of the window.\n\n"_s.arg(i);
        items += u"- Item %1 of 80 in a list that runs on\n"_s.arg(i);
    }
    for (int i = 1; i <= 4000; ++i)
        code += u"line %1 of 4000: total = total + compute(%1);\n"_s.arg(i);
    code += u"```\n"_s;
    return {
        {"paragraphs", paragraphs, u"Paragraph 80 of 80"_s},
        {"list", items, u"Item 80 of 80"_s},
        {"code", code, u"line 4000 of 4000"_s},
    };
}

class LongReplyTest : public MessageListTest
{
protected:
    // A chat of three questions, each answered with `text`.
    [[nodiscard]] static QList<ChatMessage> threeReplies(const QString &text)
    {
        QList<ChatMessage> messages;
        for (int i = 0; i < 3; ++i) {
            messages.append(said(u"Say it all back, part %1"_s.arg(i)));
            ChatMessage answer(MessageRole::Assistant, text);
            answer.respondingModel = AIModel::GptOSS120B;
            messages.append(answer);
        }
        return messages;
    }
    // The list is at rest at its end, its last row showing `line`, drawn, at the bottom.
    [[nodiscard]] bool lastLineShown(const QString &line) const
    {
        QQuickItem *last = lastRow();
        if (!last || scrolling() || std::abs(bottomInList(last) - list()->height()) > 1)
            return false;
        QList<QQuickItem *> texts = under(last, u"textBlock"_s) + under(last, u"codeText"_s);
        if (last->objectName() == u"textBlock"_s)
            texts.append(last);
        return std::any_of(texts.begin(), texts.end(), [&](QQuickItem *text) {
            return text->isVisible() && text->property("text").toString().contains(line);
        });
    }
    // ...and the window draws it there.
    void expectLastLineDrawn(const QString &line, const QString &shot) const
    {
        ASSERT_TRUE(testsupport::waitUntil([&] { return lastLineShown(line); }, 60s))
            << "last row at " << (lastRow() ? bottomInList(lastRow()) : -1) << " of " << list()->height();
        QQuickItem *last = lastRow();
        const QImage image = view->grabWindow();
        image.save(testsupport::screenshotDir() + u'/' + shot + u".png"_s);
        // The bottom 40 pixels of the last row, just above the list's bottom edge.
        const QRectF bottom = last->mapRectToScene(QRectF(0, last->height() - 40, last->width(), 40));
        EXPECT_GT(testsupport::inkedPixels(image.copy(bottom.toAlignedRect()), image.pixelColor(bottom.topLeft().toPoint())), 20);
        EXPECT_TRUE(lastLineShown(line));
    }
};

} // namespace

// A chat of three long replies opens at the last line of the last one: opened from the history,
// and opened with the window, as at a relaunch, on the same store.
TEST_F(LongReplyTest, AChatOfLongRepliesOpensAtItsLastLine)
{
    for (const LongReply &reply : longReplies()) {
        SCOPED_TRACE(reply.name);
        const Conversation chat = stored(threeReplies(reply.text));

        for (const auto appearance : {AppAppearance::Dark, AppAppearance::Light}) {
            view.reset();
            makeState();
            show(appearance);
            vm().select(chat.id);
            expectLastLineDrawn(reply.lastLine, u"long-reply-opened-"_s + QLatin1StringView(reply.name)
                                                    + (appearance == AppAppearance::Dark ? u"-dark"_s : u"-light"_s));
        }

        // Another window over a new state on the same store, its chat open before the list is made.
        view.reset();
        makeState();
        vm().select(chat.id);
        ASSERT_EQ(vm().messages().size(), 6);
        show();
        expectLastLineDrawn(reply.lastLine, u"long-reply-relaunched-"_s + QLatin1StringView(reply.name));
    }
}

// A long reply streaming in is followed to its last line, frame after frame, and the list stays at
// the end until the user turns the wheel up; back at the end, it follows again.
TEST_F(LongReplyTest, ALongReplyStreamingInIsFollowedToItsLastLine)
{
    for (const LongReply &reply : longReplies()) {
        SCOPED_TRACE(reply.name);
        view.reset();
        makeState();
        show();
        const Conversation chat = stored({said(u"Say it all back"_s)});
        vm().select(chat.id);
        waitForScroll();
        ChatMessage answer(MessageRole::Assistant, QString());
        answer.respondingModel = AIModel::GptOSS120B;
        vm().deliver(answer, chat.id);
        waitForScroll();

        // Pieces of about a line each, a frame drawn after every few.
        const qsizetype piece = std::max<qsizetype>(40, reply.text.size() / 300);
        QList<ChatMessage> now = vm().messages();
        for (qsizetype end = piece; end < reply.text.size() + piece; end += piece) {
            now.last().content = reply.text.left(end);
            state->messages()->apply(now);
            if ((end / piece) % 4 == 0) {
                view->grabWindow();
                QQuickItem *last = lastRow();
                ASSERT_NE(last, nullptr) << "at " << end;
                // At the bottom, or above it while the chat is shorter than the list.
                ASSERT_LE(bottomInList(last), list()->height() + 1) << "at " << end;
                ASSERT_TRUE(bottomInList(last) >= list()->height() - 1 || list()->property("atYBeginning").toBool())
                    << "at " << end << ": " << bottomInList(last) << " of " << list()->height();
            }
        }
        expectLastLineDrawn(reply.lastLine, u"long-reply-streamed-"_s + QLatin1StringView(reply.name));

        // The user turns the wheel up: the reply growing further leaves the list where it is.
        turnWheel(list(), 3);
        ASSERT_FALSE(list()->property("followsEnd").toBool());
        const qreal left = contentY();
        now.last().content = reply.text + u"\n\nOne more paragraph at the end."_s;
        state->messages()->apply(now);
        view->grabWindow();
        EXPECT_NEAR(contentY(), left, 1);

        // Turned back down to the end, it follows again.
        turnWheel(list(), -10);
        ASSERT_TRUE(testsupport::waitUntil([this] { return list()->property("followsEnd").toBool(); }));
        now.last().content += u"\n\nAnd the very last line."_s;
        state->messages()->apply(now);
        expectLastLineDrawn(u"And the very last line."_s, u"long-reply-followed-again-"_s + QLatin1StringView(reply.name));
    }
}

// New chat after a chat of long replies shows the greeting and its hints at their place as soon as
// the list has no rows, however far down the list was: in chat and in Code mode, and from a short
// chat opened right after the long one. Chats are opened and left as the user does, from the event
// loop: a click on a history row, and the toolbar's New chat button. The rows the list was making
// ahead when its rows went are not cancelled once they are gone.
TEST_F(LongReplyTest, NewChatAfterLongRepliesShowsTheGreetingInView)
{
    const testsupport::LogCapture log;
    const LongReply paragraphs = longReplies().constFirst();
    const QUuid longChat = stored(threeReplies(paragraphs.text)).id;
    const QUuid shortChat = stored({said(u"Hello"_s), said(u"Hi."_s, MessageRole::Assistant)}).id;
    const auto openFromHistory = [this](const QUuid &id) {
        QMetaObject::invokeMethod(state.get(), [this, id] { state->setSidebarSelection(id); }, Qt::QueuedConnection);
        ASSERT_TRUE(testsupport::waitUntil([&] { return vm().currentConversationID() == id; }));
    };
    const struct {
        const char *name;
        AppMode mode;
        bool shortChatBetween;
    } ways[] = {
        {"chat", AppMode::Chat, false},
        {"code", AppMode::Code, false},
        {"short-chat-between", AppMode::Chat, true},
    };
    for (const auto &way : ways) {
        for (const auto appearance : {AppAppearance::Dark, AppAppearance::Light}) {
            const bool dark = appearance == AppAppearance::Dark;
            SCOPED_TRACE(std::string(way.name) + (dark ? " dark" : " light"));
            view.reset();
            makeState();
            vm().setMode(way.mode);
            show(appearance);
            openFromHistory(longChat);
            ASSERT_TRUE(testsupport::waitUntil([&] { return lastLineShown(paragraphs.lastLine); }));
            if (way.shortChatBetween) {
                openFromHistory(shortChat);
                ASSERT_TRUE(testsupport::waitUntil([&] {
                    QQuickItem *last = lastRow();
                    if (!last || scrolling())
                        return false;
                    const QList<QQuickItem *> texts = under(last, u"textBlock"_s) << last;
                    return std::ranges::any_of(
                        texts, [](QQuickItem *text) { return text->property("text").toString().contains(u"Hi."_s); });
                }));
            }

            click(u"newChatButton"_s);
            ASSERT_TRUE(testsupport::waitUntil([&] {
                return list()->property("count").toInt() == 0 && item(u"emptyState"_s)->isVisible();
            }));
            const QImage shot = shoot(u"new-chat-after-long-replies-"_s + QLatin1StringView(way.name)
                                      + (dark ? u"-dark"_s : u"-light"_s));
            QQuickItem *greeting = item(u"greeting"_s);
            const QRectF shown = list()->mapRectToScene(QRectF(0, 0, list()->width(), list()->height()));
            const QRectF at = greeting->mapRectToScene(QRectF(0, 0, greeting->width(), greeting->height()));
            EXPECT_TRUE(shown.contains(at)) << "the greeting is at " << at.y() << " to " << at.bottom()
                                            << ", the list shows " << shown.y() << " to " << shown.bottom()
                                            << " (contentY " << contentY() << ")";
            // Where the empty state puts it: under its top inset, at the top of the list.
            EXPECT_NEAR(at.y() - shown.y(), 20 + 140, 1);
            EXPECT_GT(testsupport::inkedPixels(shot.copy(at.toAlignedRect())), 200);
        }
    }
    EXPECT_EQ(log.matching(u"DelegateModel::cancel"_s), QStringList());
}

// Long prompts pasted into the composer and sent one after another, each answered, are laid out
// without a binding loop in their rows and without the list cancelling a row it no longer has.
TEST_F(MessageListTest, SendingLongPromptsLogsNoLayoutWarnings)
{
    const testsupport::LogCapture log;
    makeState();
    show();
    const QString sentence = u"A long prompt that goes on about the same thing at length, word after word. "_s;
    const QStringList prompts = {
        sentence.repeated(40),
        (sentence.repeated(20) + u"\n\n"_s).repeated(10),
        sentence.repeated(400),
        u"Short one."_s,
        (sentence.repeated(8) + u"\n"_s).repeated(60),
        sentence.repeated(2000),
    };
    QQuickItem *field = item(u"composerField"_s);
    for (qsizetype i = 0; i < prompts.size(); ++i) {
        SCOPED_TRACE(i);
        client.replies = {ScriptedModelClient::answer(u"Answer %1."_s.arg(i))};
        QGuiApplication::clipboard()->setText(prompts.at(i));
        field->forceActiveFocus();
        QTest::keyClick(view.get(), Qt::Key_V, Qt::ControlModifier);
        ASSERT_EQ(vm().inputText(), prompts.at(i));
        QTest::keyClick(view.get(), Qt::Key_Return);
        ASSERT_TRUE(testsupport::waitUntil([&] {
            return vm().messages().size() == 2 * (i + 1) && !vm().isLoading() && !scrolling() && lastRow()
                && (std::abs(bottomInList(lastRow()) - list()->height()) <= 1
                    || list()->property("atYBeginning").toBool());
        }));
        view->grabWindow();
    }
    EXPECT_EQ(log.matching(u"Binding loop"_s), QStringList());
    EXPECT_EQ(log.matching(u"DelegateModel::cancel"_s), QStringList());
}
