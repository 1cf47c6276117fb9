#include "TestPageController.h"
#include "WebScene.h"

#include "rendering/PageSchemeHandler.h"
#include "rendering/RequestBlocker.h"

#include "support/Await.h"
#include "support/FakeServer.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

TEST(SandboxedWebProfile, RunsScriptOfAServedPageAndBlocksNetworkLoads)
{
    testsupport::FakeServer server;
    server.on("*", u"/*"_s, testsupport::ScriptedReply::text(200, "should never be asked"));
    TestPageController controller(SandboxedWebProfile::Kind::Preview);
    QSignalSpy blocked(SandboxedWebProfile::forKind(SandboxedWebProfile::Kind::Preview).blocker(),
                       &RequestBlocker::requestBlocked);
    WebScene scene(testPageWindow, {{u"controller"_s, QVariant::fromValue<QObject *>(&controller)}});
    ASSERT_TRUE(scene.loaded());
    controller.show("<!doctype html><html><body><script>"
                    "window.answer = 6 * 7;"
                    "var img = new Image(); img.src = '"
                    + server.url(u"/pixel.png"_s).toEncoded()
                    + "'; document.body.appendChild(img);"
                      "fetch('"
                    + server.url(u"/data"_s).toEncoded()
                    + "').catch(function () { window.fetchFailed = true; });"
                      "</script></body></html>");
    ASSERT_TRUE(scene.waitForLoads());
    QObject *view = scene.webViews().at(0);
    EXPECT_EQ(scene.evaluate(view, u"window.answer"_s).toInt(), 42);
    ASSERT_TRUE(testsupport::waitUntil([&] { return blocked.count() >= 2; }, 10s));
    EXPECT_TRUE(testsupport::waitUntil(
        [&] { return scene.evaluate(view, u"window.fetchFailed === true"_s).toBool(); }, 10s));
    // WebRTC is gone before page script runs.
    EXPECT_EQ(scene.evaluate(view, u"typeof RTCPeerConnection + typeof webkitRTCPeerConnection"_s).toString(),
              u"undefinedundefined"_s);
    EXPECT_EQ(server.requestCount(), 0);
}

TEST(SandboxedWebProfile, PagesHaveHostsOfTheirOwn)
{
    // Two views: the second page tries to read the first one's page and its own old one.
    TestPageController first;
    TestPageController second;
    WebScene one(testPageWindow, {{u"controller"_s, QVariant::fromValue<QObject *>(&first)}});
    WebScene two(testPageWindow, {{u"controller"_s, QVariant::fromValue<QObject *>(&second)}});
    ASSERT_TRUE(one.loaded() && two.loaded());
    first.show("<!doctype html><p>first</p>");
    second.show("<!doctype html><p>old</p>");
    ASSERT_TRUE(one.waitForLoads() && two.waitForLoads());
    const QUrl oldPage = second.pageUrl();
    second.show("<!doctype html><script>window.results = [];"
                "['" + first.pageUrl().toEncoded() + "', '" + oldPage.toEncoded() + "'].forEach(function (u) {"
                "  fetch(u).then(function (r) { return r.text(); })"
                "    .then(function (t) { window.results.push(t); },"
                "          function () { window.results.push('failed'); });"
                "});</script>");
    ASSERT_TRUE(two.waitForLoads());
    QObject *view = two.webViews().at(0);
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return two.evaluate(view, u"window.results && window.results.length"_s).toInt() == 2; }, 10s));
    EXPECT_EQ(two.evaluate(view, u"window.results.join(',')"_s).toString(), u"failed,failed"_s);

    // A page goes with its controller.
    auto &pages = *SandboxedWebProfile::forKind(SandboxedWebProfile::Kind::Rich).pages();
    const QString host = first.pageUrl().host();
    EXPECT_TRUE(pages.hasPage(host));
    auto gone = std::make_unique<TestPageController>();
    gone->show("<p>x</p>");
    const QString goneHost = gone->pageUrl().host();
    EXPECT_TRUE(pages.hasPage(goneHost));
    gone.reset();
    EXPECT_FALSE(pages.hasPage(goneHost));
}
