#include "rendering/PageSchemeHandler.h"
#include "rendering/RequestBlocker.h"
#include "rendering/SandboxedWebProfile.h"

#include "support/Await.h"
#include "support/FakeServer.h"

#include <QSignalSpy>
#include <QWebEnginePage>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

TEST(SandboxedWebProfile, RunsScriptOfAServedPageAndBlocksNetworkLoads)
{
    testsupport::FakeServer server;
    server.on("*", QStringLiteral("/*"), testsupport::ScriptedReply::text(200, "should never be asked"));

    SandboxedWebProfile web;
    const QByteArray page = "<!doctype html><html><body><script>"
                            "window.answer = 6 * 7;"
                            "var img = new Image(); img.src = '"
        + server.url(QStringLiteral("/pixel.png")).toEncoded()
        + "'; document.body.appendChild(img);"
          "fetch('"
        + server.url(QStringLiteral("/data")).toEncoded()
        + "').catch(function () { window.fetchFailed = true; });"
          "</script></body></html>";
    web.pages()->setResource(QStringLiteral("/index.html"), page, "text/html");
    QSignalSpy blocked(web.blocker(), &RequestBlocker::requestBlocked);

    QWebEnginePage view(web.profile());
    QSignalSpy loaded(&view, &QWebEnginePage::loadFinished);
    view.load(QUrl(QStringLiteral("vantry-page://app/index.html")));
    ASSERT_TRUE(loaded.wait(20000));
    EXPECT_TRUE(loaded.at(0).at(0).toBool());

    QVariant answer;
    bool answered = false;
    view.runJavaScript(QStringLiteral("window.answer"), [&](const QVariant &value) {
        answer = value;
        answered = true;
    });
    ASSERT_TRUE(testsupport::waitUntil([&] { return answered; }, 10s));
    EXPECT_EQ(answer.toInt(), 42);

    ASSERT_TRUE(testsupport::waitUntil([&] { return blocked.count() >= 2; }, 10s));
    bool fetchFailed = false;
    answered = false;
    view.runJavaScript(QStringLiteral("window.fetchFailed === true"), [&](const QVariant &value) {
        fetchFailed = value.toBool();
        answered = true;
    });
    ASSERT_TRUE(testsupport::waitUntil([&] { return answered && fetchFailed; }, 10s));
    EXPECT_EQ(server.requestCount(), 0);
}

TEST(SandboxedWebProfile, UnknownPageFailsToLoad)
{
    SandboxedWebProfile web;
    QWebEnginePage view(web.profile());
    QSignalSpy loaded(&view, &QWebEnginePage::loadFinished);
    view.load(QUrl(QStringLiteral("vantry-page://app/missing.html")));
    ASSERT_TRUE(loaded.wait(20000));
    EXPECT_FALSE(loaded.at(0).at(0).toBool());
}
