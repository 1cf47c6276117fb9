#include "WebScene.h"

#include "app/AppSetup.h"
#include "rendering/WarmPage.h"
#include "rendering/WebEngineWarmup.h"

#include "support/Await.h"
#include "support/ProcessTree.h"

#include <QQmlApplicationEngine>
#include <QQuickItem>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {
const QByteArray warmupReplyWindow = R"(
    import QtQuick
    import Vantry
    Window {
        width: 480; height: 200; visible: true
        RichReplyView { width: 460; source: "| warm | $x^2$ |\n|---|---|\n| drawn-after-warmup | 1 |" }
    }
)";
} // namespace

// The web engine started ahead runs once per process; its hidden page loads and goes, leaving no
// object and no renderer behind, and a reply's page made afterwards on the same profile draws.
TEST(WebEngineWarmup, ItsPageGoesAndRepliesAfterItDraw)
{
    // The web engine keeps one spare renderer for the next page once it has shown one; any other is
    // a page's. What earlier cases left has ended.
    const auto noPage = [] { return testsupport::processTree().renderers <= 1; };
    ASSERT_TRUE(testsupport::waitUntil(noPage, 30s));
    QQmlApplicationEngine engine;
    AppSetup::configureEngine(engine);
    bool finished = false;
    ASSERT_TRUE(WebEngineWarmup::run(engine, [&finished] { finished = true; }));
    EXPECT_FALSE(WebEngineWarmup::run(engine));
    ASSERT_TRUE(testsupport::waitUntil([&finished] { return finished; }, 60s));
    EXPECT_TRUE(engine.findChildren<WarmPage *>().isEmpty());
    // A page left open would keep its renderer beside the spare.
    EXPECT_TRUE(testsupport::waitUntil(noPage, 30s));

    WebScene scene(warmupReplyWindow);
    ASSERT_TRUE(scene.loaded());
    ASSERT_TRUE(scene.waitForLoads(1));
    QObject *view = scene.webViews().value(0);
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(testsupport::waitUntil(
        [&] { return scene.evaluate(view, u"document.body.innerText"_s).toString().contains(u"drawn-after-warmup"_s); },
        30s));
}

