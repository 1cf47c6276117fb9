/*
 * Drives the diagram controller without a web engine and checks the page text it depends on. The
 * fixture replaces the network block's installer with one that only collects continuations, and a
 * fake surface records loads, so a test decides when the block is ready and what the page reports.
 * Reports enter as console lines, the way a page would send them. The MermaidPage tests need no
 * fixture: they compare the generated HTML and its escaped source literal directly.
 */
#include "FakeWebSurface.h"

#include "rendering/DiagramController.h"
#include "rendering/MermaidPage.h"
#include "rendering/NetworkBlock.h"

#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Starts each test with a source set but no surface attached. A test attaches the surface, then
// calls installBlock to let the controller go on.
class DiagramControllerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        controller.setInstaller([this](const NetworkBlock::Continuation &then) { waiting.append(then); });
        controller.setSource(u"graph TD\nA-->B"_s);
    }

    void installBlock(bool blocked = true)
    {
        // The list is emptied before any continuation runs, so one that asks for the block again
        // adds to a fresh list and not to the one being walked.
        const auto taken = std::exchange(waiting, {});
        for (const auto &then : taken)
            then(blocked);
    }

    void sizing(const QByteArray &body) { controller.consoleMessage(messageLine(u"sizing"_s, body)); }

    DiagramController controller;
    FakeWebSurface surface;
    QList<NetworkBlock::Continuation> waiting;
};

TEST_F(DiagramControllerTest, OneLoadOfTheNewestSourceOnceTheBlockIsIn)
{
    controller.setSurface(&surface);
    controller.setSource(u"graph LR\nX-->Y"_s);
    controller.setSource(u"pie\n\"a\": 1"_s);
    // Three sources have been set by now, the fixture's and these two, yet nothing loads until the
    // block answers; then a single load follows.
    EXPECT_TRUE(surface.loads.isEmpty());
    installBlock();
    EXPECT_EQ(surface.loads.size(), 1);
    // The same source again loads nothing; another one reloads at once.
    controller.setSource(u"pie\n\"a\": 1"_s);
    EXPECT_EQ(surface.loads.size(), 1);
    controller.setSource(u"graph TD\nC-->D"_s);
    EXPECT_EQ(surface.loads.size(), 2);
    // A change of appearance draws the diagram again in the other scheme; the same one does not.
    controller.setDark(true);
    // The count stays at 2 because the controller already starts out dark; only the step to light
    // below loads again.
    EXPECT_EQ(surface.loads.size(), 2);
    controller.setDark(false);
    EXPECT_EQ(surface.loads.size(), 3);
}

TEST_F(DiagramControllerTest, Sizing)
{
    controller.setSurface(&surface);
    installBlock();
    EXPECT_EQ(controller.height(), 80);
    // Nothing said yet; then the page's height, the same as the first guess, is the page's own.
    QSignalSpy measured(&controller, &DiagramController::measuredChanged);
    // Valid JSON but not a dictionary, so it does not count as a measurement.
    sizing("500");
    EXPECT_FALSE(controller.measured());
    sizing(R"({"height":80,"ok":true})");
    EXPECT_TRUE(controller.measured());
    // The signal fires although the height stays at 80: being measured is tracked apart from the
    // value.
    EXPECT_EQ(measured.count(), 1);
    // The rows run in order on one controller, and each starts from the height the one before
    // left. Heights are held between 60 and 900, so 2000 gives 900 and 12 gives 60. A missing "ok"
    // passes as success and sets 400; the last two reports are ignored, which is why they expect
    // that same 400. Reordering the rows changes what they must expect.
    const struct {
        const char *name;
        QByteArray body;
        qreal expected;
    } rows[] = {
        {"too tall", R"({"height":2000,"ok":true})", 900},
        {"too short", R"({"height":12,"ok":true})", 60},
        {"in range", R"({"height":321,"ok":true})", 321},
        {"ok missing", R"({"height":400})", 400},
        {"height not a number", R"({"height":"500","ok":true})", 400},
        {"not a dictionary", "500", 400},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        sizing(row.body);
        EXPECT_EQ(controller.height(), row.expected);
        EXPECT_FALSE(controller.failed());
    }
}

TEST_F(DiagramControllerTest, FailureIsStickyAndKeepsTheHeight)
{
    controller.setSurface(&surface);
    installBlock();
    sizing(R"({"height":300,"ok":true})");
    QSignalSpy failed(&controller, &DiagramController::failedChanged);
    // A failed report's own height is not used: 700 is dropped and 300 stays.
    sizing(R"({"height":700,"ok":false})");
    EXPECT_TRUE(controller.failed());
    EXPECT_EQ(controller.height(), 300);
    // A valid diagram later changes nothing: the source shows in the fallback.
    controller.setSource(u"graph TD\nfixed-->ok"_s);
    sizing(R"({"height":200,"ok":true})");
    EXPECT_TRUE(controller.failed());
    EXPECT_EQ(failed.size(), 1);
    // Still the first load, so a new source after a failure does not start the page again.
    EXPECT_EQ(surface.loads.size(), 1);
}

TEST_F(DiagramControllerTest, WithoutTheBlockShowsTheSource)
{
    controller.setSurface(&surface);
    // A block that could not be installed counts as a failure, and the page is never loaded
    // without it.
    installBlock(false);
    EXPECT_TRUE(controller.failed());
    EXPECT_TRUE(surface.loads.isEmpty());
}

TEST(MermaidPage, LiteralCannotCloseTheScriptOrBreakTheString)
{
    const struct {
        QString source;
        QString literal;
    } rows[] = {
        {u"graph TD"_s, uR"("graph TD")"_s},
        {u"A-->B</script><script>alert(1)</script>"_s,
         uR"("A--\u003eB\u003c/script\u003e\u003cscript\u003ealert(1)\u003c/script\u003e")"_s},
        {u"Q & A"_s, uR"("Q \u0026 A")"_s},
        {u"a\u2028b\u2029c"_s, uR"("a\u2028b\u2029c")"_s},
        {u"quote \" and \\ and\nline"_s, uR"("quote \" and \\ and\nline")"_s},
        {QString(), uR"("")"_s},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.source.toStdString());
        EXPECT_EQ(MermaidPage::literal(row.source), row.literal);
    }
}

TEST(MermaidPage, PageAroundTheLibraryAndTheSource)
{
    const QString page = MermaidPage::html(u"graph TD\nA-->B"_s, u"vantry-page://lib/m.js"_s);
    const QStringList lines = page.split(u'\n');
    // The checks below go by line index, so a line added to or taken from the page shifts them.
    // The source's own newline adds no line, since the literal spells it as \n.
    ASSERT_EQ(lines.size(), 43);
    EXPECT_EQ(lines.at(0), u"<!doctype html>"_s);
    EXPECT_TRUE(lines.at(2).startsWith(u"<head><meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "_s));
    EXPECT_TRUE(lines.at(2).endsWith(u"base-uri 'none'\"><meta charset=\"utf-8\">"_s));
    EXPECT_EQ(lines.at(11), uR"(  <script src="vantry-page://lib/m.js"></script>)"_s);
    EXPECT_EQ(lines.at(33), uR"(        const { svg } = await mermaid.render('d', "graph TD\nA--\u003eB");)"_s);
    EXPECT_EQ(lines.at(42), u"</html>"_s);
    // The diagram follows the appearance: the library's dark theme with light text, or its
    // default theme with dark text.
    const struct {
        bool dark;
        QString theme, darkMode, text;
    } schemes[] = {
        {true, u"          theme: 'dark',"_s, u"          darkMode: true,"_s, u"            primaryTextColor: '#ffffff',"_s},
        {false, u"          theme: 'default',"_s, u"          darkMode: false,"_s, u"            primaryTextColor: '#111111',"_s},
    };
    for (const auto &scheme : schemes) {
        SCOPED_TRACE(scheme.dark);
        const QStringList drawn = MermaidPage::html(u"graph TD"_s, u"vantry-page://lib/m.js"_s, scheme.dark).split(u'\n');
        ASSERT_EQ(drawn.size(), 43);
        EXPECT_EQ(drawn.at(22), scheme.theme);
        EXPECT_EQ(drawn.at(23), scheme.darkMode);
        EXPECT_EQ(drawn.at(27), scheme.text);
    }
    // The library ships with the build and is served under the library host.
    ASSERT_TRUE(MermaidPage::library().has_value());
    EXPECT_EQ(*MermaidPage::library(), u"vantry-page://lib/mermaid.min.js"_s);
    // A size floor, so that an empty or cut-off resource does not pass for the library.
    EXPECT_GT(QFile(u":/web/mermaid.min.js"_s).size(), 1'000'000);
    // Equal addresses show that both calls return a reference to one stored result.
    EXPECT_EQ(&MermaidPage::library(), &MermaidPage::library());
}

} // namespace

// A diagram shares its renderer with the other diagrams: however much its page prints, the
// renderer is never ended for it.
TEST_F(DiagramControllerTest, APagePrintingWithoutEndKeepsTheSharedRenderer)
{
    controller.setSurface(&surface);
    installBlock();
    // None of these lines has the prefix of a page message, so they are plain output and not
    // reports.
    for (int i = 0; i < 5000; ++i)
        controller.consoleMessage(u"engine line %1"_s.arg(i));
    EXPECT_EQ(surface.renderersEnded, 0);
}
