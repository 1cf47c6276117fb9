// A message sent from the real window, answered by the real model client over the network in
// pieces, drawn as Markdown with its web views, and kept in the database.
#include "WindowView.h"

#include "../rendering/WebScene.h"

#include "access/OpenRouterService.h"
#include "agents/ModelClient.h"
#include "store/ChatStore.h"
#include "store/PersistenceController.h"

#include "support/FakeServer.h"
#include "support/Pixels.h"
#include "support/StreamServer.h"

#include <algorithm>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

class ChatWindowEndToEndTest : public WindowViewFixture
{
protected:
    ~ChatWindowEndToEndTest() override
    {
        // The window and the view model go before the model client they call.
        view.reset();
        state.reset();
    }

    [[nodiscard]] QList<QQuickItem *> items(QLatin1StringView type) const
    {
        return WebScene::itemsUnder(view->rootObject(), type);
    }

    // The part of a window grab that `item` covers.
    [[nodiscard]] QImage shotOf(const QImage &shot, QQuickItem *item) const
    {
        const QRectF area = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        return shot.copy(area.toAlignedRect());
    }

    // Answers the model calls; the pictures a reply names live on the other server.
    testsupport::StreamServer models;
    testsupport::FakeServer pictures;
    OpenRouterService service{routing, network,
                              [base = models.url(u"/proxy"_s).toString()](CancellationToken) { return serverRoute(base); }};
    QMetaObject::Connection counting =
        QObject::connect(&service, &OpenRouterService::modelCallMade, &session, &CodeSession::countModelCall);
    ServiceModelClient modelClient{service};
};

} // namespace

TEST_F(ChatWindowEndToEndTest, AMarkdownReplyArrivesInPiecesIsDrawnAndKept)
{
    ASSERT_TRUE(testsupport::awaitTask(routing.load()).ok());
    pictures.on("*", u"/*"_s, testsupport::ScriptedReply::text(200, "never"));
    const QString picture = pictures.url(u"/chart.png"_s).toString();
    const QString reply = u"Here is the comparison:\n\n| Plan | Chart |\n|---|---|\n| Basic | ![chart](%1) |\n"
                          "| Plus | <img src=\"%1\"> |\n\n```python\nprint(\"tide pools\")\n```\n\n"
                          "$$\n\\int_0^1 x^2\\,dx = \\frac{1}{3}\n$$\n\nAnd the chart itself: ![chart](%1)\n"_s.arg(picture);
    testsupport::StreamScript script = testsupport::StreamScript::split(completion(reply), 48, 120ms);
    script.contentType = "application/json";
    models.setScript(script);

    makeState(u"https://vantry.example"_s, &modelClient);
    show();
    // Typed key by key into the composer, then Send.
    item(u"composerField"_s)->forceActiveFocus();
    for (const QChar character : u"Compare the plans"_s)
        QTest::keyClick(view.get(), character.toLatin1());
    ASSERT_EQ(vm().inputText(), u"Compare the plans"_s);
    ASSERT_TRUE(testsupport::waitUntil([&] { return item(u"sendButton"_s)->isEnabled(); }));
    click(u"sendButton"_s);

    // While the reply is on its way: the user's message and the activity card.
    QQuickItem *card = item(u"activityCard"_s);
    ASSERT_TRUE(testsupport::waitUntil([&] { return card->isVisible() && card->opacity() == 1; }));
    EXPECT_TRUE(vm().isLoading());
    EXPECT_EQ(vm().messages().size(), 1);
    EXPECT_NE(item(u"bubble"_s), nullptr);

    // It lands: the card goes and the reply is drawn.
    ASSERT_TRUE(testsupport::waitUntil([&] { return !vm().isLoading(); }, 30s));
    EXPECT_FALSE(vm().errorMessage().has_value());
    ASSERT_EQ(models.requestHeads().size(), 1);
    EXPECT_TRUE(models.requestHeads().at(0).startsWith("POST /proxy/chat/completions "));
    ASSERT_EQ(vm().messages().size(), 2);
    EXPECT_EQ(vm().messages().at(1).content, reply);
    EXPECT_TRUE(testsupport::waitUntil([&] { return !card->isVisible(); }));

    // The code as its text, in its box.
    ASSERT_TRUE(testsupport::waitUntil([&] { return items("CodeBox"_L1).size() == 1; }));
    QQuickItem *code = items("CodeBox"_L1).constFirst();
    EXPECT_EQ(code->property("text").toString(), u"print(\"tide pools\")"_s);

    // The table and the math in their rich views, each as tall as its page.
    ASSERT_TRUE(testsupport::waitUntil([&] { return items("RichReplyView"_L1).size() == 2; }));
    ASSERT_TRUE(WebScene::waitForLoadsUnder(view->rootObject(), 2));
    const QList<QQuickItem *> rich = items("RichReplyView"_L1);
    for (QQuickItem *richView : rich) {
        const QList<QObject *> pages = WebScene::webViewsUnder(richView);
        ASSERT_EQ(pages.size(), 1);
        qreal pageHeight = 0;
        ASSERT_TRUE(testsupport::waitUntil(
            [&] {
                pageHeight = WebScene::evaluateIn(
                                 pages.constFirst(),
                                 u"Math.ceil(document.getElementById('content').getBoundingClientRect().height)"_s)
                                 .toReal();
                return pageHeight > 30 && richView->height() == pageHeight;
            },
            15s))
            << "view " << richView->height() << ", page " << pageHeight;
    }
    // The table holds two rows, so it is the taller.
    EXPECT_GT(rich.at(0)->height(), rich.at(1)->height());

    // The pages' pictures reach the window some frames after they drew, later on a loaded machine.
    const auto inked = [&](const QImage &shot, QQuickItem *part) {
        const QColor background = shot.pixelColor(shot.width() - 30, shot.height() / 2);
        return testsupport::inkedPixels(shotOf(shot, part), background);
    };
    const QImage shot = WebScene::settledScreenshot(view.get(), u"chat-window-reply-dark"_s, [&](const QImage &next) {
        return inked(next, code) > 300
               && std::all_of(rich.begin(), rich.end(), [&](QQuickItem *richView) { return inked(next, richView) > 300; });
    });
    EXPECT_GT(inked(shot, code), 300);
    for (QQuickItem *richView : rich)
        EXPECT_GT(inked(shot, richView), 300);

    // Pictures in the reply reached nothing.
    EXPECT_EQ(pictures.requestCount(), 0);

    // A store opened afresh on the same database file finds the conversation with both messages.
    const QUuid id = *vm().currentConversationID();
    PersistenceController fresh(StoreConfiguration{home.file(u"Vantry.store"_s)}, 20ms);
    ChatStore store(nullptr, false, ChatStoreServices{&fresh, &auth, &sync});
    const std::optional<Conversation> saved = store.conversation(id);
    ASSERT_TRUE(saved.has_value());
    ASSERT_EQ(saved->messages.size(), 2);
    EXPECT_EQ(saved->messages.at(0).role, MessageRole::User);
    EXPECT_EQ(saved->messages.at(0).content, u"Compare the plans"_s);
    EXPECT_EQ(saved->messages.at(1).role, MessageRole::Assistant);
    EXPECT_EQ(saved->messages.at(1).content, reply);
}
