#include "FakeWebSurface.h"

#include "rendering/NetworkBlock.h"
#include "rendering/PreviewController.h"
#include "rendering/PreviewPage.h"
#include "rendering/WebMessages.h"

#include "support/LogCapture.h"

#include <QElapsedTimer>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// A preview whose network block is installed only when the test says so.
class PreviewControllerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        controller.setInstaller([this](const NetworkBlock::Continuation &then) { waiting.append(then); });
    }

    void attach(bool measured = true)
    {
        controller.setMeasured(measured);
        controller.setMeasuredHeight(240);
        controller.setSurface(&surface);
    }

    void installBlock(bool blocked = true)
    {
        const auto taken = std::exchange(waiting, {});
        for (const auto &then : taken)
            then(blocked);
    }

    void report(const char *height) { controller.consoleMessage(messageLine(u"previewSize"_s, height)); }

    PreviewController controller;
    FakeWebSurface surface;
    QList<NetworkBlock::Continuation> waiting;
};

TEST_F(PreviewControllerTest, WaitsForTheBlockThenLoadsTheNewestPageOnce)
{
    controller.setHtml(u"<p>one</p>"_s);
    controller.setReloadToken(u"a"_s);
    controller.setTrimToContent(true);
    attach();
    controller.setHtml(u"<p>two</p>"_s);
    controller.setReloadToken(u"b"_s);
    EXPECT_FALSE(controller.ready());
    EXPECT_TRUE(surface.loads.isEmpty());
    EXPECT_TRUE(surface.scripts.isEmpty());
    EXPECT_EQ(surface.documentScripts, QStringList{u"vantry-preview-fit"_s});

    installBlock();
    EXPECT_TRUE(controller.ready());
    ASSERT_EQ(surface.loads.size(), 1);
    EXPECT_EQ(surface.loads.at(0), controller.pageUrl());
}

TEST_F(PreviewControllerTest, UpdateRules)
{
    controller.setHtml(u"<p>page</p>"_s);
    controller.setReloadToken(u"a"_s);
    controller.setTrimToContent(false);
    attach();
    installBlock();
    ASSERT_EQ(surface.loads.size(), 1);

    // Same text and token, another trim state: one trim call, no reload.
    controller.setTrimToContent(true);
    EXPECT_EQ(surface.loads.size(), 1);
    EXPECT_EQ(surface.scripts, QStringList{u"window.__setTrim && window.__setTrim(true)"_s});
    // Nothing changed: nothing happens.
    controller.setHtml(u"<p>page</p>"_s);
    EXPECT_EQ(surface.loads.size(), 1);
    EXPECT_EQ(surface.scripts.size(), 1);
    // A new token with the same text, or a new text: a reload each, and no trim call.
    controller.setReloadToken(u"b"_s);
    EXPECT_EQ(surface.loads.size(), 2);
    controller.setHtml(u"<p>other</p>"_s);
    EXPECT_EQ(surface.loads.size(), 3);
    EXPECT_EQ(surface.scripts.size(), 1);
    EXPECT_NE(surface.loads.at(1), surface.loads.at(2));
}

TEST_F(PreviewControllerTest, ReportedHeights)
{
    controller.setHtml(u"<p>page</p>"_s);
    attach();
    installBlock();
    QSignalSpy reported(&controller, &PreviewController::heightReported);
    const struct {
        const char *name;
        const char *height;
        qreal current;
        std::optional<qreal> written;
    } rows[] = {
        {"below the range", "50", 240, 80},
        {"above the range", "5000", 240, 1400},
        {"one point away", "241", 240, std::nullopt},
        {"just over a point", "242", 240, 242},
        {"within a point below", "239.5", 240, std::nullopt},
        {"not a number", "\"300\"", 240, std::nullopt},
        {"null", "null", 240, std::nullopt},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        controller.setMeasuredHeight(row.current);
        reported.clear();
        report(row.height);
        if (row.written) {
            ASSERT_EQ(reported.size(), 1);
            EXPECT_DOUBLE_EQ(reported.at(0).at(0).toReal(), *row.written);
        } else {
            EXPECT_TRUE(reported.isEmpty());
        }
    }
}

// A page that prints and reports without pause: a view takes a bounded number of lines in a
// while, and the latest report still arrives once the while is over.
TEST_F(PreviewControllerTest, AFloodOfLinesIsLimitedAndTheLatestReportArrives)
{
    controller.setHtml(u"<p>page</p>"_s);
    attach();
    installBlock();
    QSignalSpy reported(&controller, &PreviewController::heightReported);
    QElapsedTimer sending;
    sending.start();
    for (int i = 0; i < 200; ++i) {
        for (int j = 0; j < 4; ++j)
            controller.consoleMessage(u"page line %1"_s.arg(i));
        controller.consoleMessage(messageLine(u"previewSize"_s, QByteArray::number(100 + i)));
    }
    // One line in five is a report: the lines a view takes in a while hold 8 of them.
    const qint64 whiles = sending.elapsed() / WebMessages::windowMs + 1;
    EXPECT_GT(reported.size(), 0);
    EXPECT_LE(reported.size(), 8 * whiles);
    ASSERT_TRUE(reported.wait());
    EXPECT_DOUBLE_EQ(reported.constLast().at(0).toReal(), 299);
}

// A page that prints thousands of lines besides its messages prints through what no script of ours
// reaches: its renderer is ended once, and nothing more it sends is taken until a page loads again.
// Its own messages, however many, never end it.
TEST_F(PreviewControllerTest, APageFloodingItsConsoleHasItsRendererEnded)
{
    controller.setHtml(u"<p>page</p>"_s);
    attach();
    installBlock();
    QSignalSpy reported(&controller, &PreviewController::heightReported);
    testsupport::LogCapture log;
    for (int i = 0; i < 5000; ++i)
        report("300");
    for (int i = 0; i < 2000; ++i)
        controller.consoleMessage(u"frame line %1"_s.arg(i));
    EXPECT_EQ(surface.renderersEnded, 0);
    controller.consoleMessage(u"one line too many"_s);
    for (int i = 0; i < 5000; ++i)
        controller.consoleMessage(u"frame line %1"_s.arg(i));
    EXPECT_EQ(surface.renderersEnded, 1);
    EXPECT_EQ(log.matching(u"[WebView] a page printed more than 2000 lines of its own in 10 s"_s).size(), 1);
    reported.clear();
    report("300");
    // The ended page's own load, reported late, does not make it heard again.
    controller.loadFinished(controller.pageUrl(), true);
    report("300");
    EXPECT_TRUE(reported.isEmpty());

    // Its renderer gone, the page loads again: it is heard, and ended again when it floods again.
    const QUrl ended = controller.pageUrl();
    controller.rendererTerminated();
    ASSERT_NE(controller.pageUrl(), ended);
    controller.loadFinished(controller.pageUrl(), true);
    report("300");
    ASSERT_EQ(reported.size(), 1);
    for (int i = 0; i < 3000; ++i)
        controller.consoleMessage(u"frame line %1"_s.arg(i));
    EXPECT_EQ(surface.renderersEnded, 2);
}

TEST_F(PreviewControllerTest, UnmeasuredPageGetsNoFitScriptAndReportsNothing)
{
    controller.setHtml(u"<p>page</p>"_s);
    attach(false);
    installBlock();
    QSignalSpy reported(&controller, &PreviewController::heightReported);
    report("500");
    EXPECT_TRUE(reported.isEmpty());
    EXPECT_TRUE(surface.documentScripts.isEmpty());
}

TEST_F(PreviewControllerTest, FirstReportOfEachLoadedPageCarriesTheTrimState)
{
    controller.setHtml(u"<p>page</p>"_s);
    controller.setTrimToContent(true);
    attach();
    installBlock();
    const QString trim = u"window.__setTrim && window.__setTrim(true)"_s;
    report("300");
    report("310");
    EXPECT_EQ(surface.scripts, QStringList{trim});
    // A restart loads a page whose fit style is empty again: it is trimmed again.
    controller.setReloadToken(u"restart"_s);
    report("320");
    report("330");
    EXPECT_EQ(surface.scripts, (QStringList{trim, trim}));
}

TEST_F(PreviewControllerTest, WithoutTheBlockNothingLoads)
{
    controller.setHtml(u"<p>page</p>"_s);
    attach();
    installBlock(false);
    controller.setHtml(u"<p>other</p>"_s);
    controller.setReloadToken(u"again"_s);
    EXPECT_TRUE(surface.loads.isEmpty());
}

TEST_F(PreviewControllerTest, AllowsOnlyItsOwnPageInTheMainFrame)
{
    controller.setHtml(u"<p>page</p>"_s);
    attach();
    installBlock();
    EXPECT_TRUE(controller.decideNavigation(controller.pageUrl(), true, false));
    for (const char *url : {"data:text/html,<p>x</p>", "blob:vantry-page://x/1", "about:blank",
                            "https://example.com/", "vantry-page://other/page-1.html"}) {
        SCOPED_TRACE(url);
        EXPECT_FALSE(controller.decideNavigation(QUrl(QString::fromLatin1(url)), true, true));
    }
    EXPECT_FALSE(controller.decideNavigation(controller.pageUrl(), false, false));
}

TEST(NetworkBlock, RunsAtOnceWithTheBlockAndFailsClosedWithout)
{
    std::optional<bool> result;
    NetworkBlock::install(&SandboxedWebProfile::forKind(SandboxedWebProfile::Kind::Preview),
                          [&](bool blocked) { result = blocked; });
    EXPECT_EQ(result, std::optional<bool>(true));

    testsupport::LogCapture log;
    result.reset();
    NetworkBlock::install(nullptr, [&](bool blocked) { result = blocked; });
    EXPECT_EQ(result, std::optional<bool>(false));
    EXPECT_EQ(log.matching(u"[WebView] network block not compiled: "_s).size(), 1);
}

TEST(PreviewPage, FixedTexts)
{
    // The measure counts the body's own box and each child's bottom margin as well.
    EXPECT_EQ(PreviewPage::fitScript().toUtf8().size(), 1452);
    EXPECT_TRUE(PreviewPage::fitScript().startsWith(u"(function () {\n  var style"_s));
    EXPECT_TRUE(PreviewPage::fitScript().endsWith(u"  setTimeout(report, 600);\n})();"_s));
    EXPECT_TRUE(PreviewPage::head().startsWith(u"<!doctype html><meta http-equiv=\"Content-Security-Policy\""_s));
    EXPECT_TRUE(PreviewPage::head().endsWith(u"frame-src 'none'; worker-src 'none'; base-uri 'none'\">"_s));
    EXPECT_EQ(PreviewPage::trimCall(false), u"window.__setTrim && window.__setTrim(false)"_s);
}

} // namespace
