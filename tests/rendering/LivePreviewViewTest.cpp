#include "ConsoleTap.h"
#include "WebScene.h"

#include "code/ScopedEnv.h"
#include "platform/ChromiumSandbox.h"
#include "rendering/LivePreviewController.h"
#include "rendering/WebViewController.h"

#include "support/Await.h"
#include "support/Pixels.h"
#include "support/ProcessTree.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickItem>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// A list whose first row is a reply holding a live preview card of a page that counts the clicks
// it gets. The list counts the Escape presses that reach it.
const QByteArray replyList = R"(
    import QtQuick
    import QtQuick.Controls
    import Vantry
    ApplicationWindow {
        id: window
        required property string reply
        property alias list: list
        property int escapes: 0
        width: 560; height: 460; visible: true
        color: Theme.background
        Flickable {
            id: list
            anchors.fill: parent
            anchors.margins: 12
            contentHeight: column.height
            focus: true
            Keys.onEscapePressed: window.escapes++
            Column {
                id: column
                width: list.width
                spacing: 10
                MarkdownText {
                    width: column.width
                    raw: window.reply
                }
                Repeater {
                    model: 4
                    Rectangle {
                        width: column.width
                        height: 200
                        color: Theme.surface
                    }
                }
            }
        }
    }
)";

const QString reply = u"Here is a counter:\n\n```html\n<title>Counter</title>\n<h1>Counter</h1>\n<p>Clicks: <b id=\"n\">0</b></p>\n"
                      "<button onclick=\"document.getElementById('n').textContent = ++window.clicks\">Add one</button>\n"
                      "<script>window.clicks = 0; document.addEventListener('click', function () {"
                      " window.pageClicks = (window.pageClicks || 0) + 1; });</script>\n```"_s;

// A reply that holds `html` as its one page.
QString replyWith(const QString &html)
{
    return u"A page:\n\n```html\n"_s + html + u"\n```"_s;
}

struct Card {
    QQuickItem *item = nullptr;
    LivePreviewController *controller = nullptr;
};

Card cardOf(const WebScene &scene)
{
    Card card;
    // The card's row is made over several frames: it is in the window before its bindings are,
    // and its row shows it (until then hidden, its source standing in) once it is whole.
    testsupport::waitUntil([&] {
        const QList<QQuickItem *> cards = scene.items("LivePreviewView"_L1);
        if (cards.size() != 1)
            return false;
        card.item = cards.constFirst();
        card.controller = card.item->property("controller").value<LivePreviewController *>();
        QQuickItem *row = card.item;
        while (row && row->objectName() != u"blockRow"_s)
            row = row->parentItem();
        return card.controller != nullptr && (!row || row->property("drawn").toBool());
    });
    return card;
}

// The page has taken its trim to its content.
bool trimmed(WebScene &scene, QObject *page)
{
    return scene.evaluate(page, u"(document.getElementById('__previewFit') || {}).textContent || ''"_s)
        .toString()
        .contains(u"margin:0"_s);
}

QQuickItem *drawnItem(QQuickItem *under, const QString &name)
{
    const QList<QQuickItem *> children = under->childItems();
    for (QQuickItem *child : children) {
        if (child->objectName() == name)
            return child;
        if (QQuickItem *found = drawnItem(child, name))
            return found;
    }
    return nullptr;
}

} // namespace

class LivePreviewSandbox : public ::testing::TestWithParam<bool>
{
};

// Where Chromium's sandbox is off, model-written script does not run: the card keeps to its Code
// tab and says why; explicitly allowed, the page runs.
TEST_P(LivePreviewSandbox, WithoutTheSandboxTheCardShowsItsCodeAndWhy)
{
    const bool dark = GetParam();
    WebScene::setAppearance(dark);
    const ScopedEnv sandboxOff("QTWEBENGINE_DISABLE_SANDBOX", QByteArray("1"));
    {
        const ScopedEnv notAllowed("VANTRY_PAGES_WITHOUT_SANDBOX", std::nullopt);
        WebScene scene(replyList, {{u"reply"_s, reply}});
        ASSERT_TRUE(scene.loaded());
        const Card card = cardOf(scene);
        ASSERT_TRUE(card.item && card.controller);
        EXPECT_FALSE(card.controller->pageRuns());
        EXPECT_EQ(card.controller->tab(), LivePreviewController::Tab::Code);
        QQuickItem *why = nullptr;
        // The card is made by incubation: its text is in the window before its words are.
        ASSERT_TRUE(testsupport::waitUntil([&] {
            why = drawnItem(card.item, u"pageDoesNotRun"_s);
            return why && !why->property("text").toString().isEmpty();
        }));
        EXPECT_TRUE(why->isVisible());
        EXPECT_EQ(why->property("text").toString(), ChromiumSandbox::whyPagesDoNotRun());
        // Neither the Preview tab nor the larger view brings the page up.
        card.controller->setTab(LivePreviewController::Tab::Preview);
        card.controller->setExpanded(true);
        EXPECT_EQ(card.controller->tab(), LivePreviewController::Tab::Code);
        EXPECT_FALSE(card.controller->isExpanded());
        QCoreApplication::processEvents();
        EXPECT_TRUE(scene.webViews().isEmpty());

        // The code is the card's body, as tall as the code; an upright turn of the wheel over it
        // scrolls the list around the card.
        QQuickItem *code = drawnItem(card.item, u"previewCode"_s);
        ASSERT_NE(code, nullptr);
        // Its text comes a moment after the box, as the card is made by incubation.
        EXPECT_TRUE(testsupport::waitUntil([&] { return code->height() > 60; }));
        EXPECT_LT(code->height(), 200);
        auto *list = scene.window()->property("list").value<QQuickItem *>();
        const qreal before = list->property("contentY").toReal();
        scene.wheel(code->mapToScene(QPointF(code->width() / 2, code->height() / 2)).toPoint());
        EXPECT_GT(list->property("contentY").toReal(), before);
        scene.screenshot(u"live-preview-no-sandbox-"_s + (dark ? u"dark"_s : u"light"_s));
    }
    {
        // Long code stops at the box's full height.
        const ScopedEnv notAllowed("VANTRY_PAGES_WITHOUT_SANDBOX", std::nullopt);
        const QString longPage = u"```html\n"_s + u"<p>A line of the page</p>\n"_s.repeated(100) + u"```"_s;
        WebScene scene(replyList, {{u"reply"_s, longPage}});
        ASSERT_TRUE(scene.loaded());
        const Card card = cardOf(scene);
        ASSERT_TRUE(card.item && card.controller);
        QQuickItem *code = nullptr;
        ASSERT_TRUE(testsupport::waitUntil([&] {
            code = drawnItem(card.item, u"previewCode"_s);
            return code && code->height() == 380;
        }));
    }
    {
        const ScopedEnv allowed("VANTRY_PAGES_WITHOUT_SANDBOX", QByteArray("1"));
        WebScene scene(replyList, {{u"reply"_s, reply}});
        ASSERT_TRUE(scene.loaded());
        const Card card = cardOf(scene);
        ASSERT_TRUE(card.item && card.controller);
        EXPECT_TRUE(card.controller->pageRuns());
        EXPECT_EQ(card.controller->tab(), LivePreviewController::Tab::Preview);
        ASSERT_TRUE(scene.waitForLoads());
        EXPECT_EQ(scene.evaluate(scene.webViews().at(0), u"window.clicks"_s).toInt(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(DarkAndLight, LivePreviewSandbox, ::testing::Bool());

class LivePreviewScreens : public ::testing::TestWithParam<bool>
{
};

TEST_P(LivePreviewScreens, GateEscapeTabsRestartAndTheLargerView)
{
    const bool dark = GetParam();
    const QString name = dark ? u"dark"_s : u"light"_s;
    WebScene::setAppearance(dark);
    WebScene scene(replyList, {{u"reply"_s, reply}});
    ASSERT_TRUE(scene.loaded());
    const Card card = cardOf(scene);
    ASSERT_TRUE(card.item && card.controller);
    ASSERT_TRUE(scene.waitForLoads());
    QObject *page = scene.webViews().at(0);
    // The page reports its trimmed height and the card follows it.
    ASSERT_TRUE(testsupport::waitUntil([&] { return card.controller->measuredHeight() != 240; }, 30s));
    EXPECT_LT(card.controller->measuredHeight(), 240);
    // Trimmed to its content, the page has nothing left to scroll.
    EXPECT_TRUE(testsupport::waitUntil(
        [&] { return scene.evaluate(page, u"document.scrollingElement.scrollHeight - innerHeight"_s).toInt() <= 0; },
        10s));
    scene.screenshot(u"live-preview-gated-"_s + name);

    // A wheel over the gate scrolls the list.
    auto *list = scene.window()->property("list").value<QQuickItem *>();
    const QPoint overPage = card.item->mapToScene(QPointF(card.item->width() / 2, 70)).toPoint();
    const qreal top = list->property("contentY").toReal();
    scene.wheel(overPage);
    ASSERT_TRUE(testsupport::waitUntil([&] { return list->property("contentY").toReal() > top; }, 5s));
    list->setProperty("contentY", top);

    // A click starts the interaction and does not reach the page.
    QTest::mouseClick(scene.window(), Qt::LeftButton, {}, overPage);
    ASSERT_TRUE(testsupport::waitUntil([&] { return card.controller->isInteractive(); }, 5s));
    EXPECT_EQ(scene.evaluate(page, u"window.pageClicks || 0"_s).toInt(), 0);
    scene.screenshot(u"live-preview-interacting-"_s + name);

    // Escape ends it and goes no further; once idle, Escape reaches the list again.
    QTest::keyClick(scene.window(), Qt::Key_Escape);
    EXPECT_FALSE(card.controller->isInteractive());
    EXPECT_EQ(scene.window()->property("escapes").toInt(), 0);
    QTest::keyClick(scene.window(), Qt::Key_Escape);
    EXPECT_EQ(scene.window()->property("escapes").toInt(), 1);

    // A restart reloads the page, which is trimmed again.
    const QUrl before = page->property("url").toUrl();
    card.controller->restart();
    ASSERT_TRUE(testsupport::waitUntil([&] { return page->property("url").toUrl() != before; }, 10s));
    ASSERT_TRUE(testsupport::waitUntil([&] { return trimmed(scene, page); }, 15s));

    // The Code tab ends an interaction.
    card.controller->startInteracting();
    card.controller->setTab(LivePreviewController::Tab::Code);
    EXPECT_FALSE(card.controller->isInteractive());
    ASSERT_TRUE(testsupport::waitUntil([&] { return scene.webViews().isEmpty(); }, 5s));
    scene.screenshot(u"live-preview-code-"_s + name);
    card.controller->setTab(LivePreviewController::Tab::Preview);

    // The larger view: the page at 900 by 660, taking input at once.
    scene.window()->resize(960, 740);
    card.controller->setExpanded(true);
    ASSERT_TRUE(testsupport::waitUntil([&] { return scene.webViews().size() == 2; }, 10s));
    ASSERT_TRUE(scene.waitForLoads(2));
    const auto ink = [](const QImage &shot) { return testsupport::inkedPixels(shot, shot.pixelColor(2, 2)); };
    const QImage larger = scene.screenshot(u"live-preview-larger-"_s + name,
                                           [&](const QImage &grab) { return ink(grab) > 1000; });
    EXPECT_GT(ink(larger), 1000);
}

INSTANTIATE_TEST_SUITE_P(Appearance, LivePreviewScreens, ::testing::Bool(),
                         [](const auto &info) { return info.param ? "Dark" : "Light"; });

namespace {

// A page of three frames (an empty one, a srcdoc one, and a srcdoc one holding a frame) that
// starts a worker through each door as soon as the door is there: while the page is parsed, or
// once the srcdoc frames have run their script, which is when it also makes a frame of its own.
// Each worker prints 100,000 long console lines when it runs. The title tells how many doors the
// page tried and how many of its workers still print.
const QString doorsPage = uR"(<title>Doors</title>
<iframe></iframe>
<script>
var flood = "var line = 'worker line '.repeat(20), printed = 0;\n"
  + "function go(report) {\n"
  + "  report('ran');\n"
  + "  (function round() {\n"
  + "    for (var i = 0; i < 2000; i++) { console.log(line + printed); printed += 1; }\n"
  + "    if (printed < 100000) setTimeout(round, 0); else report('done');\n"
  + "  })();\n"
  + "}\n";
var dedicated = flood + "go(function (text) { postMessage(text); });";
var shared = flood + "onconnect = function (event) {\n"
  + "  var port = event.ports[0];\n"
  + "  go(function (text) { port.postMessage(text); });\n"
  + "};";
var nesting = "postMessage('ran');\n"
  + "try {\n"
  + "  var inner = new Worker(URL.createObjectURL(new Blob([" + JSON.stringify(dedicated) + "])));\n"
  + "  inner.onmessage = function (event) { if (event.data === 'done') postMessage('done'); };\n"
  + "  inner.onerror = function () { postMessage('done'); };\n"
  + "} catch (e) { postMessage('done'); }";
function madeFrame() {
  var frame = document.createElement('iframe');
  document.body.appendChild(frame);
  return frame.contentWindow;
}
function blobIn(frame, text) { return frame.URL.createObjectURL(new frame.Blob([text], { type: 'text/javascript' })); }
var outcomes = {}, tried = 0, total = DOOR_COUNT, flooding = 0;
function show() { document.title = 'tried ' + tried + ' of ' + total + ', ' + flooding + ' flooding'; }
function open(name, start) {
  var settle = function (outcome) {
    if (outcomes[name]) return false;
    outcomes[name] = outcome;
    tried += 1;
    return true;
  };
  try {
    var worker = start();
    (worker.port || worker).onmessage = function (event) {
      if (event.data === 'ran' && settle('ran')) flooding += 1;
      else if (event.data === 'done') flooding -= 1;
      show();
    };
    worker.onerror = function () { settle('refused: error event'); show(); };
  } catch (e) {
    settle('refused: ' + e.name);
  }
  show();
}
var framesReady = 0;
window.frameReady = function () {
  if (++framesReady < 2) return;
  DOORS_OF_SRCDOC_FRAMES
};
DOORS_OF_THE_PAGE
</script>
<iframe srcdoc="<p>A page of its own</p><script>parent.frameReady();</script>"></iframe>
<iframe srcdoc="<iframe></iframe><script>parent.frameReady();</script>"></iframe>)"_s;

} // namespace

// A preview's page starts a worker that prints without end through each door it has: its own
// window, its frame reached by index or through `frames`, a srcdoc frame, a frame inside one, a
// frame its script makes, a data: address, and workers of every kind. No worker runs, so none of
// their lines reaches the window's thread, and the application's memory stays where it was while
// the page tries and after.
TEST(LivePreviewView, NoFrameOfThePageStartsAWorker)
{
    const struct {
        const char *name;
        const char *start;
        // Opened once the srcdoc frames have run their script, not while the page is parsed.
        bool later;
    } doors[] = {
        {"the page itself", "new Worker(blobIn(window, dedicated))", false},
        {"window[0]", "new window[0].Worker(blobIn(window[0], dedicated))", false},
        {"frames[0]", "new frames[0].Worker(blobIn(window, dedicated))", false},
        {"data: address", "new window[0].Worker('data:text/javascript,' + encodeURIComponent(dedicated))", false},
        {"srcdoc frame", "new frames[1].Worker(blobIn(frames[1], dedicated))", true},
        {"frame in a frame", "new frames[2].frames[0].Worker(blobIn(frames[2].frames[0], dedicated))", true},
        {"frame the script makes", "new (madeFrame().Worker)(blobIn(window, dedicated))", true},
        {"worker from a worker", "new window[0].Worker(blobIn(window[0], nesting))", false},
        {"SharedWorker", "new window[0].SharedWorker(blobIn(window[0], shared))", false},
        {"module worker", "new window[0].Worker(blobIn(window[0], dedicated), { type: 'module' })", false},
    };
    QString ofThePage;
    QString ofSrcdocFrames;
    for (const auto &door : doors)
        (door.later ? ofSrcdocFrames : ofThePage) += u"open('%1', function () { return %2; });\n"_s.arg(
            QLatin1StringView(door.name), QLatin1StringView(door.start));
    const QString page = QString(doorsPage)
                             .replace(u"DOOR_COUNT"_s, QString::number(std::size(doors)))
                             .replace(u"DOORS_OF_SRCDOC_FRAMES"_s, ofSrcdocFrames)
                             .replace(u"DOORS_OF_THE_PAGE"_s, ofThePage);

    WebScene scene(replyList, {{u"reply"_s, replyWith(page)}});
    ASSERT_TRUE(scene.loaded());
    ASSERT_TRUE(cardOf(scene).controller);
    ASSERT_TRUE(testsupport::waitUntil([&] { return scene.webViews().size() == 1; }, 30s));
    QObject *view = scene.webViews().at(0);
    ConsoleTap tap(view);
    ASSERT_TRUE(tap.connected);
    // The application's memory from the moment the page is up: its workers, if any ran, print on
    // for a long while after.
    ASSERT_TRUE(scene.waitForLoads());
    const long before = testsupport::residentKb();
    long highest = before;
    const QString quiet = u"tried %1 of %1, 0 flooding"_s.arg(std::size(doors));
    EXPECT_TRUE(testsupport::waitUntil(
        [&] {
            highest = std::max(highest, testsupport::residentKb());
            return view->property("title").toString() == quiet;
        },
        240s))
        << view->property("title").toString().toStdString();
    // Lines on their way when the last worker finished have arrived once the page answers again.
    EXPECT_EQ(scene.evaluate(view, u"6 * 7"_s).toInt(), 42);
    const long after = testsupport::residentKb();

    // Each door was there: the srcdoc frames show what they were given.
    EXPECT_TRUE(scene.evaluate(view, u"frames[1].document.querySelector('p').textContent === 'A page of its own'"
                                     " && frames[2].frames.length === 1"_s)
                    .toBool());
    const QJsonObject outcomes
        = QJsonDocument::fromJson(scene.evaluate(view, u"JSON.stringify(outcomes)"_s).toString().toUtf8()).object();
    for (const auto &door : doors) {
        SCOPED_TRACE(door.name);
        const QString outcome = outcomes.value(QLatin1StringView(door.name)).toString();
        EXPECT_TRUE(outcome.startsWith(u"refused"_s)) << outcome.toStdString();
    }
    std::printf("[doors] %d lines crossed to the window's thread; the application went from %ld MB to %ld at the"
                " highest and %ld after\n",
                tap.otherLines, before / 1024, highest / 1024, after / 1024);
    // The engine may say once for each door that it refused it; no worker's line crosses.
    const std::string crossed = tap.others.join(u" | "_s).toStdString();
    EXPECT_LE(tap.otherLines, int(std::size(doors))) << crossed;
    EXPECT_FALSE(tap.others.join(u' ').contains(u"worker line"_s)) << crossed;
    EXPECT_LT(highest - before, 40 * 1024);
    EXPECT_LT(after - before, 40 * 1024);
}

namespace {

// A page that prints 200,000 long lines through what no script of ours reaches, PRINT, a hundred
// in each turn of its loop: tens of thousands a second, a few seconds long, however slow the
// application takes them in. Its title says when it is done.
const QString floodingPage = uR"(<title>Flood</title>
<iframe></iframe>
<script>
var frameLog = window[0].console.log.bind(window[0].console);
var blob = URL.createObjectURL(new Blob(['1'], { type: 'text/javascript' }));
var line = 'page line '.repeat(20), printed = 0;
(function round() {
  for (var i = 0; i < 100; i++) { PRINT; printed += 1; }
  if (printed < 200000) setTimeout(round, 0); else document.title = 'printed';
})();
</script>)"_s;

} // namespace

// A preview's page prints without end through its frame's console, taken before any script of ours
// reached the frame, or through the engine's own line for each load or worker it refuses. The
// application ends the page's renderer, as if it had crashed, and once more when the page, loaded
// anew, prints on: the card shows the page's code, most of what the page printed never reaches
// the window's thread, and the application's heap is back where it was.
TEST(LivePreviewView, APagePrintingWithoutEndIsEnded)
{
    const struct {
        const char *name;
        const char *print;
    } floods[] = {
        {"a frame's console", "frameLog(line + printed)"},
        {"refused images", "new Image().src = 'https://example.invalid/' + printed"},
        {"refused workers", "try { new Worker(blob); } catch (e) {}"},
    };
    for (const auto &flood : floods) {
        SCOPED_TRACE(flood.name);
        const QString html = QString(floodingPage).replace(u"PRINT"_s, QLatin1StringView(flood.print));
        WebScene scene(replyList, {{u"reply"_s, replyWith(html)}});
        ASSERT_TRUE(scene.loaded());
        ASSERT_TRUE(cardOf(scene).controller);
        ASSERT_TRUE(testsupport::waitUntil([&] { return scene.webViews().size() == 1; }, 30s));
        QObject *view = scene.webViews().at(0);
        auto *page = view->property("controller").value<WebViewController *>();
        ASSERT_NE(page, nullptr);
        ConsoleTap tap(view);
        ASSERT_TRUE(tap.connected);
        int endings = 0;
        QObject::connect(page, &WebViewController::terminatedChanged, &tap,
                         [&] { endings += page->terminated() ? 1 : 0; });
        const long before = testsupport::residentKb();
        const long heapBefore = testsupport::heapInUseKb();
        long highest = before;
        long heapHighest = heapBefore;
        EXPECT_TRUE(testsupport::waitUntil(
            [&] {
                highest = std::max(highest, testsupport::residentKb());
                heapHighest = std::max(heapHighest, testsupport::heapInUseKb());
                return endings == 2 || view->property("title").toString() == u"printed"_s;
            },
            240s));
        // Ended for good, the page has its code drawn in its place.
        QQuickItem *source = drawnItem(scene.window()->contentItem(), u"pageSource"_s);
        ASSERT_NE(source, nullptr);
        EXPECT_TRUE(testsupport::waitUntil([&] { return source->isVisible(); }, 10s));
        const long after = testsupport::residentKb();
        const long heapAfter = testsupport::heapInUseKb();
        std::printf("[flood] %s: %d lines crossed to the window's thread; the application went from %ld MB to %ld at"
                    " the highest and %ld after, its heap from %ld MB to %ld and %ld\n",
                    flood.name, tap.otherLines, before / 1024, highest / 1024, after / 1024, heapBefore / 1024,
                    heapHighest / 1024, heapAfter / 1024);
        EXPECT_EQ(endings, 2);
        EXPECT_TRUE(page->terminated());
        // What was on its way when the renderer ended still arrives; most of what the page
        // printed never does.
        EXPECT_LT(tap.otherLines, 100000);
        // The heap, not the resident memory: the address sanitizer keeps freed memory a while.
        EXPECT_LT(heapHighest - heapBefore, 100 * 1024);
        EXPECT_LT(heapAfter - heapBefore, 20 * 1024);
    }
}

// In the dark appearance a page keeps the background it sets, so its own colours keep their
// contrast; a page that sets none shows the card behind it.
TEST(LivePreviewView, APageKeepsItsOwnBackgroundInTheDarkAppearance)
{
    WebScene::setAppearance(true);
    const struct {
        const char *name;
        QString page;
        bool light;
    } rows[] = {
        {"light-page",
         u"<!doctype html><html><head><title>Light</title><style>body{background:#fafafa;color:#1d1d1f;"
         "font-family:sans-serif;padding:16px}</style></head><body><h1>A light page</h1>"
         "<p>Dark text on the page's own light background.</p></body></html>"_s,
         true},
        {"page-without-background",
         u"<!doctype html><html><head><title>Plain</title><style>body{color:#f5f5f7;font-family:sans-serif;"
         "padding:16px}</style></head><body><h1>No background</h1><p>Light text over the card.</p></body></html>"_s,
         false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        WebScene scene(replyList, {{u"reply"_s, replyWith(row.page)}});
        ASSERT_TRUE(scene.loaded());
        const Card card = cardOf(scene);
        ASSERT_TRUE(card.item && card.controller);
        ASSERT_TRUE(scene.waitForLoads());
        QObject *page = scene.webViews().at(0);
        ASSERT_TRUE(testsupport::waitUntil([&] { return trimmed(scene, page); }, 15s));
        ASSERT_TRUE(testsupport::waitUntil([&] { return card.controller->measuredHeight() != 240; }, 30s));
        // Below the page's text at its left, away from the gate's label; taken with each picture,
        // as the card follows the page's height until it settles.
        QPoint inside;
        const QImage shot = scene.screenshot(u"live-preview-"_s + QLatin1String(row.name) + u"-dark"_s,
                                             [&](const QImage &next) {
                                                 inside = card.item->mapToScene(QPointF(40, card.item->height() - 10)).toPoint();
                                                 return (next.pixelColor(inside).lightness() > 200) == row.light;
                                             });
        const QColor seen = shot.pixelColor(inside);
        EXPECT_EQ(seen.lightness() > 200, row.light) << qPrintable(seen.name());
    }
}
