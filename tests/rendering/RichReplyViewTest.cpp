/*
 * Shows replies in real windows with live web pages and checks the result from three sides: item
 * properties, scripts evaluated inside the page, and the pixels of a screenshot. Pages lay
 * themselves out and report back in their own time, so each test first waits for a height, a
 * report or a finished load, and only then measures. Several tests share one window of stacked
 * views and the two helpers that find those views and wait for them. Others build a window around
 * a whole reply or a list of its rows, and two load pages of their own through a
 * TestPageController, which records the addresses that were opened.
 */
#include "TestPageController.h"
#include "WebScene.h"

#include "rendering/RichReplyController.h"

#include "support/Await.h"
#include "support/FakeServer.h"
#include "support/Pixels.h"
#include "support/ProcessTree.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QQuickItem>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// The Repeater makes one RichReplyView for each string of sources, and the column alias is how
// replyViews reaches them from C++. The extra 24 in the width leaves a margin of 12 on each side
// of the column.
const QByteArray replies = R"(
    import QtQuick
    import Vantry
    Window {
        id: window
        required property var sources
        property int columnWidth: 460
        property alias column: column
        width: columnWidth + 24
        height: 760
        visible: true
        color: Theme.dark ? "#1e1e20" : "#f5f5f7"
        Column {
            id: column
            x: 12; y: 12
            width: window.columnWidth
            spacing: 10
            Repeater {
                model: window.sources
                RichReplyView {
                    required property string modelData
                    width: column.width
                    source: modelData
                }
            }
        }
    }
)";

// The Repeater is itself a child item of the Column, and having no source property it is left out
// here. The views come in the order of the sources, which callers rely on when they pair view i
// with source i.
QList<QQuickItem *> replyViews(const WebScene &scene)
{
    auto *column = scene.window()->property("column").value<QQuickItem *>();
    QList<QQuickItem *> views;
    for (QQuickItem *child : column->childItems()) {
        if (child->property("source").isValid())
            views.append(child);
    }
    return views;
}

// A height other than the first guess is the sign that a page has reported, so a source used with
// this must render to some other height or the wait runs out. The count is compared as well,
// because all_of is true for an empty list and would pass before the Repeater has made a view.
bool waitForHeights(const WebScene &scene, int count)
{
    return testsupport::waitUntil(
        [&] {
            const auto views = replyViews(scene);
            return views.size() == count && std::all_of(views.cbegin(), views.cend(), [](QQuickItem *view) {
                       return view->implicitHeight() != RichReplyController::initialHeight;
                   });
        },
        30s);
}

} // namespace

TEST(RichReplyView, TakesTheHeightThePageReports)
{
    WebScene::setAppearance(true);
    WebScene scene(replies, {{u"sources"_s, QStringList{u"| a | b |\n|---|---|\n| 1 | 2 |\n| 3 | 4 |"_s}}});
    ASSERT_TRUE(scene.loaded());
    ASSERT_TRUE(waitForHeights(scene, 1));
    const qreal height = replyViews(scene).at(0)->implicitHeight();
    // Three rows of text, not the first guess and not the whole window.
    EXPECT_GT(height, 60);
    EXPECT_LT(height, 300);
}

TEST(RichReplyView, ShowsPicturesAsTextAndReachesNothing)
{
    testsupport::FakeServer server;
    // Every path is answered with success, so a request from the page would go through and be
    // counted.
    server.on("*", u"/*"_s, testsupport::ScriptedReply::text(200, "never"));
    const QString base = server.baseUrl().toString();
    // A single arg call fills all five places marked %1, so each kind of reference points at the
    // counting server.
    const QString source = u"A picture ![a cat](%1/a.png) and $x^2$.\n"
                           "Raw <img src=\"%1/b.png\" alt=\"raw\"> and <script>fetch('%1/c')</script>\n"
                           "<div style=\"background:url(%1/d.png)\">styled</div> | [link](%1/e)"_s.arg(base);
    WebScene::setAppearance(true);
    WebScene scene(replies, {{u"sources"_s, QStringList{source}}});
    ASSERT_TRUE(scene.loaded());
    ASSERT_TRUE(waitForHeights(scene, 1));
    ASSERT_EQ(scene.webViews().size(), 1);
    QObject *view = scene.webViews().at(0);

    // The tags must be readable in the text and, below, absent as elements. Together the two show
    // that raw markup was turned into text, neither run nor dropped.
    const QString text = scene.evaluate(view, u"document.getElementById('content').innerText"_s).toString();
    EXPECT_TRUE(text.contains(u"a cat"_s)) << text.toStdString();
    EXPECT_TRUE(text.contains(u"<img src="_s)) << text.toStdString();
    EXPECT_TRUE(text.contains(u"<script>"_s)) << text.toStdString();
    // Styles are looked for on div elements alone, because KaTeX puts style attributes on the
    // spans it draws $x^2$ with.
    EXPECT_EQ(scene.evaluate(view, u"document.querySelectorAll('#content img, #content script, #content div[style]').length"_s).toInt(), 0);
    // A round trip through the page after it rendered: any load would have been asked by now.
    EXPECT_EQ(scene.evaluate(view, u"typeof katex"_s).toString(), u"object"_s);
    EXPECT_EQ(server.requestCount(), 0);
}

// Text that is not valid markup is shown as written, with all that follows it; markup within
// the parser's reach still renders.
TEST(RichReplyView, TextThatIsNotMarkupIsShownAsWritten)
{
    // The field shown holds words from after the difficult part, so finding them proves that the
    // rest of the reply was not lost. The field quotes is the number of blockquote elements: a
    // hundred levels give 0, as the text is shown as written, while twenty give all 20.
    const struct {
        const char *name;
        QString source;
        QString shown;
        int quotes;
    } rows[] = {
        {"a hundred nested quotes", QString(100, u'>') + u" deep\n$x^2$ and the words after"_s,
         u"and the words after"_s, 0},
        {"an opening that never closes", u"\\[ opened, never closed\nthe words after, 50% of them"_s,
         u"the words after, 50% of them"_s, 0},
        {"twenty nested quotes", QString(20, u'>') + u" shallow $y$ and its words"_s, u"and its words"_s, 20},
    };
    QStringList sources;
    for (const auto &row : rows)
        sources.append(row.source);
    WebScene scene(replies, {{u"sources"_s, sources}});
    ASSERT_TRUE(scene.loaded());
    ASSERT_TRUE(waitForHeights(scene, int(sources.size())));
    const QList<QQuickItem *> views = replyViews(scene);
    // The wait above returned once there were as many views as sources, so rows[i] is in range and
    // belongs to view i.
    for (qsizetype i = 0; i < views.size(); ++i) {
        const auto &row = rows[i];
        SCOPED_TRACE(row.name);
        const QList<QObject *> web = WebScene::webViewsUnder(views.at(i));
        // Exactly one web view under each reply view, so the scripts below ask the page of this
        // row and not a neighbour's.
        ASSERT_EQ(web.size(), 1);
        // The text as drawn: a formula's hidden copy of its source does not count.
        const QString text = scene.evaluate(web.at(0), uR"((function () {
  var content = document.getElementById('content').cloneNode(true);
  content.querySelectorAll('.katex-mathml').forEach(function (copy) { copy.remove(); });
  return content.textContent;
})())"_s).toString();
        EXPECT_TRUE(text.contains(row.shown)) << text.toStdString();
        EXPECT_EQ(scene.evaluate(web.at(0), u"document.querySelectorAll('blockquote').length"_s).toInt(), row.quotes);
    }
}

namespace {

struct BoundedCase {
    const char *name;
    QString raw;
    // Whether the page is taller than a view may be, and cut.
    bool cut;
};

// The square is taken in 64 bits, as an int would overflow from 46341 on: 46341 squared is
// 2147488281, above 2147483647. For 30000 rows the last line is "| 29999 | 899940001 |".
QString tableOf(int rows)
{
    QString table = u"| n | square |\n|---|---|\n"_s;
    for (int i = 0; i < rows; ++i)
        table += u"| %1 | %2 |\n"_s.arg(i).arg(qint64(i) * i);
    return table;
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// BoundedCase. Without it a failure prints the bytes of the struct instead of the name.
void PrintTo(const BoundedCase &row, std::ostream *out)
{
    *out << row.name;
}

class RichReplyBounds : public ::testing::TestWithParam<BoundedCase>
{
};

} // namespace

// Replies whose pages ask for a height the web engine cannot hold (a formula that draws a rule
// 800,000 points tall) are shown, a view no taller than a web view may be, and a taller page is
// cut with a note and its text to copy (a long table is pages of its own: see below).
TEST_P(RichReplyBounds, ShowsAnyReplyInABoundedView)
{
    const BoundedCase &row = GetParam();
    WebScene::setAppearance(true);
    // The reply goes through MarkdownText, so the choice to show it in a RichReplyView is under
    // test too: the wait below asks for exactly one.
    WebScene scene(R"(
        import QtQuick
        import Vantry
        Window {
            id: window
            required property string raw
            width: 620; height: 700; visible: true
            color: Theme.dark ? "#1e1e20" : "#f5f5f7"
            Flickable {
                anchors.fill: parent
                contentHeight: reply.height
                MarkdownText { id: reply; x: 10; width: 600; raw: window.raw }
            }
        }
    )", {{u"raw"_s, row.raw}});
    ASSERT_TRUE(scene.loaded());
    QQuickItem *rich = nullptr;
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            const auto found = scene.items("RichReplyView"_L1);
            // Set anew on each poll, so the pointer used afterwards is the one from the poll that
            // succeeded.
            rich = found.size() == 1 ? found.constFirst() : nullptr;
            // Waits for the report itself rather than for a height that differs from the first
            // guess, since the height is what the checks below are about.
            return rich && rich->property("reported").toBool();
        },
        120s));
    ASSERT_EQ(scene.webViews().size(), 1);
    QObject *view = scene.webViews().constFirst();
    auto *viewItem = qobject_cast<QQuickItem *>(view);
    ASSERT_NE(viewItem, nullptr);
    // Holds for cut and uncut replies alike. The limit is on the web view, not on the reply view
    // around it, which may add a note.
    EXPECT_LE(viewItem->height(), WebViewController::maximumViewHeight);

    auto *cutNote = rich->findChild<QQuickItem *>(u"cutNote"_s);
    // The note exists whether or not the page is cut, and only its visibility tells which.
    ASSERT_NE(cutNote, nullptr);
    EXPECT_EQ(cutNote->isVisible(), row.cut);
    if (row.cut) {
        EXPECT_EQ(viewItem->height(), WebViewController::maximumViewHeight);
        // The note stands below the web view and adds its own height to the limit.
        EXPECT_EQ(rich->implicitHeight(), WebViewController::maximumViewHeight + cutNote->height());
        auto *copy = rich->findChild<QQuickItem *>(u"copySource"_s);
        ASSERT_NE(copy, nullptr);
        // Emptied first, so that text left by an earlier copy cannot pass for the result of this
        // click.
        QGuiApplication::clipboard()->clear();
        QMetaObject::invokeMethod(copy, "clicked");
        // Both sides are trimmed, so blank space at either end of the reply makes no difference.
        EXPECT_EQ(QGuiApplication::clipboard()->text().trimmed(), row.raw.trimmed());
    } else {
        // The formula's own sizes are capped: its rule is drawn a few hundred points tall, not
        // 800,000.
        EXPECT_GT(rich->implicitHeight(), 300);
        EXPECT_LT(rich->implicitHeight(), 1000);
    }
    // The page still answers, and so does the window.
    EXPECT_EQ(scene.evaluate(view, u"6 * 7"_s).toInt(), 42);
    // The memory figure is printed for whoever reads the log. No check depends on it.
    const testsupport::ProcessTree tree = testsupport::processTree(true);
    std::printf("[bounded %s] %ld MB in the application and its web processes\n", row.name, tree.pssKb / 1024);
    // The pixel at 2, 2 gives the background colour. The reply starts at x 10, so nothing of it is
    // drawn there; content moved over that point would break the count.
    const auto inked = [](const QImage &shot) { return testsupport::inkedPixels(shot, shot.pixelColor(2, 2)); };
    const QImage shot = scene.screenshot(u"rich-bounded-%1"_s.arg(QString::fromLatin1(row.name)),
                                         [&](const QImage &next) { return inked(next) > 500; });
    EXPECT_GT(inked(shot), 500);
}

// The rule asked for is 1 point wide and 800,000 tall. The case name becomes part of the test's
// name, where GoogleTest takes letters, digits and underscores, and it must be unique among the
// cases.
INSTANTIATE_TEST_SUITE_P(
    CrashInputs, RichReplyBounds,
    ::testing::Values(BoundedCase{"HugeRule", u"A short reply: $\\rule{1pt}{800000pt}$ done."_s, false}),
    [](const auto &info) { return std::string(info.param.name); });

// A table of 30,000 rows is shown whole in a list of the reply's rows, as a window's list shows a
// reply: its pages follow one another, none taller than a web view may be and none cut, and the
// last one draws the table's last row.
class RichReplyLongTable : public ::testing::TestWithParam<bool>
{
};

TEST_P(RichReplyLongTable, ShowsEveryRowDownToItsLast)
{
    const bool dark = GetParam();
    WebScene::setAppearance(dark);
    // The list and its model are exposed as aliases so the test can wait for the model and scroll
    // the list. With reuseItems a delegate may pass from one row to another, so a view found once
    // cannot be taken to show the same page later.
    WebScene scene(R"(
        import QtQuick
        import Vantry
        Window {
            id: window
            required property string raw
            property alias list: list
            property alias blocks: blocks
            width: 620; height: 700; visible: true
            color: Theme.dark ? "#1e1e20" : "#f5f5f7"
            ListView {
                id: list
                anchors.fill: parent
                reuseItems: true
                model: ReplyBlocksModel { id: blocks; text: window.raw }
                delegate: ReplyBlockRows { side: 10 }
            }
        }
    )", {{u"raw"_s, tableOf(30000)}});
    ASSERT_TRUE(scene.loaded());
    auto *list = scene.window()->property("list").value<QQuickItem *>();
    auto *blocks = scene.window()->property("blocks").value<QObject *>();
    // Until the model has finished building, the end of the list need not be the end of the table.
    ASSERT_TRUE(testsupport::waitUntil([&] { return !blocks->property("building").toBool(); }, 120s));
    // Must match the last line that tableOf writes, square included.
    const QString lastRow = u"| 29999 | %1 |"_s.arg(qint64(29999) * 29999);
    QQuickItem *last = nullptr;
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            // Asked for again on each poll. A ListView estimates the size of rows it has not made
            // yet, so its end moves as pages near it are made and report their heights.
            QMetaObject::invokeMethod(list, "positionViewAtEnd");
            last = nullptr;
            for (QQuickItem *view : scene.items("RichReplyView"_L1)) {
                // Picked by the source it shows now, since the position or identity of a delegate
                // says nothing certain about its row.
                if (view->isVisible() && view->property("source").toString().endsWith(lastRow))
                    last = view;
            }
            return last && last->property("reported").toBool();
        },
        120s));
    const QList<QObject *> web = WebScene::webViewsUnder(last);
    ASSERT_EQ(web.size(), 1);
    EXPECT_LE(qobject_cast<QQuickItem *>(web.at(0))->height(), WebViewController::maximumViewHeight);
    auto *cutNote = last->findChild<QQuickItem *>(u"cutNote"_s);
    ASSERT_NE(cutNote, nullptr);
    EXPECT_FALSE(cutNote->isVisible());
    // The last row's cells are laid out in the page, inside the view.
    const QRectF cell = [&] {
        // The table has two columns, so the last cell but one is the first cell of the last row
        // and reads 29999. The text comes back with the box to prove that the right cell was
        // measured. The check inside is an EXPECT because an ASSERT cannot be used in a function
        // that returns a value.
        const QVariantList box = scene.evaluate(web.at(0), uR"((function () {
  var cells = document.querySelectorAll('td');
  var r = cells[cells.length - 2].getBoundingClientRect();
  return [cells[cells.length - 2].textContent, r.left, r.top, r.width, r.height];
})())"_s).toList();
        EXPECT_EQ(box.value(0).toString(), u"29999"_s);
        return QRectF(box.value(1).toReal(), box.value(2).toReal(), box.value(3).toReal(), box.value(4).toReal());
    }();
    EXPECT_GT(cell.height(), 0);
    // The box is relative to the top of the page's viewport, so its bottom can be compared
    // directly with the height of the view.
    EXPECT_LE(cell.bottom(), qobject_cast<QQuickItem *>(web.at(0))->height());
    // ... and drawn: the list ends at the table's last row, with ink where its cell is (the list
    // goes to its end again while the pages above settle their heights).
    const auto inked = [&](const QImage &shot) {
        QMetaObject::invokeMethod(list, "positionViewAtEnd");
        const QPointF origin = qobject_cast<QQuickItem *>(web.at(0))->mapToScene({0, 0});
        // Moves the cell from page to window coordinates and cuts it to the 620 by 700 window. If
        // the cell is still scrolled out of sight the result is empty and the shot does not count
        // as inked.
        const QRect onScreen = cell.translated(origin).toAlignedRect().intersected(QRect(0, 0, 620, 700));
        // A low limit, because the area holds just the five digits of one cell and not a whole
        // reply.
        return !onScreen.isEmpty() && testsupport::inkedPixels(shot.copy(onScreen), shot.pixelColor(2, 2)) > 20;
    };
    const QImage shot = scene.screenshot(u"rich-table-30000-end-"_s + (dark ? u"dark"_s : u"light"_s), inked);
    EXPECT_TRUE(inked(shot));
    const qsizetype pages = scene.evaluate(web.at(0), u"document.querySelectorAll('tr').length"_s).toInt();
    std::printf("[table] the last page holds %lld rows, header included\n", static_cast<long long>(pages));
}

// Bool() runs the test with false and with true, and true is the dark appearance.
INSTANTIATE_TEST_SUITE_P(Appearance, RichReplyLongTable, ::testing::Bool(),
                         [](const auto &info) { return info.param ? "Dark" : "Light"; });

TEST(RichReplyView, HostilePageOnTheProfileOpensAndWritesNothing)
{
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    // Compares the number of files before and after. The page below tries to save a file, and one
    // more in the download folder would give it away.
    const auto filesIn = [](const QString &path) {
        return QDir(path).entryList(QDir::Files | QDir::NoDotAndDotDot).size();
    };
    const qsizetype downloadsBefore = filesIn(downloads);

    TestPageController controller;
    WebScene scene(testPageWindow,
                   {{u"controller"_s, QVariant::fromValue<QObject *>(&controller)}});
    ASSERT_TRUE(scene.loaded());
    ASSERT_NE(controller.view(), nullptr);
    // Each attempt notes its outcome in window.result for the test to read later. An alert holds
    // the script until it is answered, so the counter reaches 100 only if all hundred returned
    // without anyone to close them.
    controller.show(R"(<!doctype html><html><body><a id="out" href="https://example.com/" target="_blank">out</a>
<script>
window.result = { opened: 'pending', geo: 'pending', notify: 'pending', alerts: 0 };
var w = window.open('https://example.com/popup');
window.result.opened = (w === null) ? 'refused' : 'opened';
for (var i = 0; i < 100; i++) { alert('again ' + i); window.result.alerts = i + 1; }
navigator.geolocation.getCurrentPosition(function () { window.result.geo = 'granted'; },
                                         function () { window.result.geo = 'denied'; });
Notification.requestPermission().then(function (p) { window.result.notify = p; });
var a = document.createElement('a');
a.href = URL.createObjectURL(new Blob(['written'], { type: 'text/plain' }));
a.download = 'exfiltrated.txt';
document.body.appendChild(a);
a.click();
document.documentElement.requestFullscreen().catch(function () { window.result.fullscreen = 'refused'; });
</script></body></html>)");
    ASSERT_TRUE(scene.waitForLoads());
    QObject *view = scene.webViews().at(0);

    const auto result = [&](const QString &key) {
        // The guard covers the time before the script has run. String() lets numbers and missing
        // keys be compared as text: fullscreen is not in the object at first and reads as
        // "undefined" until the request is refused.
        return scene.evaluate(view, u"window.result && String(window.result.%1)"_s.arg(key)).toString();
    };
    EXPECT_EQ(result(u"opened"_s), u"refused"_s);
    EXPECT_EQ(result(u"alerts"_s), u"100"_s);
    // Waits for any answer and then checks which one it was, so a granted position fails at once
    // with its value instead of running out the time.
    EXPECT_TRUE(testsupport::waitUntil([&] { return result(u"geo"_s) != u"pending"_s; }, 10s));
    EXPECT_EQ(result(u"geo"_s), u"denied"_s);
    // Asks only that it was not granted. The answer comes later than the call, so the value may
    // still be "pending" here.
    EXPECT_NE(result(u"notify"_s), u"granted"_s);
    EXPECT_TRUE(testsupport::waitUntil([&] { return result(u"fullscreen"_s) == u"refused"_s; }, 10s));
    EXPECT_EQ(view->property("isFullScreen").toBool(), false);
    EXPECT_TRUE(controller.opened.isEmpty());
    EXPECT_EQ(filesIn(downloads), downloadsBefore);
    EXPECT_EQ(scene.evaluate(view, u"location.href"_s).toUrl(), controller.pageUrl());
}

TEST(RichReplyView, OnlyTheUsersClickOnALinkOfTheReplyOpensTheBrowser)
{
    TestPageController controller;
    // Of the addresses the page tries, this text holds just the one behind its visible link. The
    // event the script dispatches on that link therefore has a permitted address and can be
    // refused only for not being the user's click.
    controller.reply = u"See [clicked](https://example.com/clicked)."_s;
    WebScene scene(testPageWindow, {{u"controller"_s, QVariant::fromValue<QObject *>(&controller)}});
    ASSERT_TRUE(scene.loaded());
    // The page navigates by itself in every way a link would, and answers each of the user's
    // clicks by clicking a link it made: none of them is the user's.
    controller.show(R"(<!doctype html><html><body style="margin:0">
<a id="link" href="https://example.com/clicked"
   style="display:block;width:300px;height:100px;background:#888">clicked</a>
<p style="height:100px;margin:0">plain text</p>
<script>
window.started = 0;
window.made = 0;
document.addEventListener('click', function (event) {
  if (event.target.id === 'made') return;
  var a = document.createElement('a');
  a.id = 'made';
  a.href = 'https://example.com/made-by-page';
  document.body.appendChild(a);
  a.click();
  window.made++;
}, true);
setTimeout(function () {
  location.href = 'https://example.com/by-script';
  window.started++;
  var a = document.createElement('a');
  a.href = 'https://example.com/synthetic-click';
  document.body.appendChild(a);
  a.click();
  window.started++;
  document.getElementById('link').dispatchEvent(new MouseEvent('click', { bubbles: true }));
  window.started++;
}, 0);
</script></body></html>)");
    ASSERT_TRUE(scene.waitForLoads());
    QObject *view = scene.webViews().at(0);
    // The counter reaches 3 after the last of the page's own attempts, so all of them come before
    // the first real click.
    ASSERT_TRUE(testsupport::waitUntil([&] { return scene.evaluate(view, u"window.started"_s).toInt() == 3; }, 10s));
    // A click on plain text: the page clicks its own link.
    const int madeBefore = scene.evaluate(view, u"window.made"_s).toInt();
    // With no margins the link covers y 0 to 100 and the paragraph 100 to 200, so 150, 150 hits
    // the text and 150, 50 further down hits the link. The page's listener makes one link for each
    // click, and skips clicks on links it made, which would otherwise repeat without end. The
    // count is compared with madeBefore because the script's own clicks have raised it already.
    QTest::mouseClick(scene.window(), Qt::LeftButton, {}, QPoint(150, 150));
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return scene.evaluate(view, u"window.made"_s).toInt() == madeBefore + 1; }, 10s));
    // The user's click on the reply's link comes after them all: it opens that link, and nothing
    // before it did, nor the page's link made in the same click.
    QTest::mouseClick(scene.window(), Qt::LeftButton, {}, QPoint(150, 50));
    ASSERT_TRUE(testsupport::waitUntil([&] { return !controller.opened.isEmpty(); }, 10s));
    // Compares the whole list: an address opened by any earlier attempt would stand in front of
    // this one.
    EXPECT_EQ(controller.opened, QList<QUrl>{QUrl(u"https://example.com/clicked"_s)});
    EXPECT_EQ(scene.evaluate(view, u"location.href"_s).toUrl(), controller.pageUrl());
}

class RichReplyScreens : public ::testing::TestWithParam<bool>
{
};

TEST_P(RichReplyScreens, TableMathPricesAndAWideTable)
{
    const bool dark = GetParam();
    WebScene::setAppearance(dark);
    // The checks below go by position: 0 is the price table, 1 the display formula, 2 the prices
    // in a sentence and 3 the wide table.
    const QStringList sources{
        u"| Plan | Price | Seats |\n|---|--:|:--:|\n| Basic | $5 | 1 |\n| Team | $12 | 10 |"_s,
        u"$$\n\\int_0^1 x^2\\,dx = \\frac{1}{3}\n$$"_s,
        u"Two sizes cost $5 and $6, while $e^{i\\pi} + 1 = 0$ is math."_s,
        u"| Column one | Column two | Column three | Column four | Column five | Column six |\n"
        "|---|---|---|---|---|---|\n"
        "| a long cell of text | another long cell | more | and more | still more | the last cell |"_s,
    };
    WebScene scene(replies, {{u"sources"_s, sources}});
    ASSERT_TRUE(scene.loaded());
    ASSERT_TRUE(waitForHeights(scene, int(sources.size())));
    const auto views = scene.webViews();
    ASSERT_EQ(views.size(), sources.size());

    // Prices stay text; the formula after them is drawn by KaTeX.
    const QString prices = scene.evaluate(views.at(2), u"document.getElementById('content').innerText"_s).toString();
    EXPECT_TRUE(prices.contains(u"$5 and $6"_s)) << prices.toStdString();
    // One formula and no more: neither price's dollar sign opened another.
    EXPECT_EQ(scene.evaluate(views.at(2), u"document.querySelectorAll('.katex').length"_s).toInt(), 1);
    EXPECT_EQ(scene.evaluate(views.at(1), u"document.querySelectorAll('.katex-display').length"_s).toInt(), 1);
    // The wide table scrolls inside its box instead of widening the page.
    EXPECT_TRUE(scene.evaluate(views.at(3), u"(function () { var t = document.querySelector('.table');"
                                             " return t.scrollWidth > t.clientWidth && "
                                             "document.documentElement.scrollWidth <= window.innerWidth; })()"_s)
                    .toBool());

    // The page reads in the window's body font, size and text colour, like the native text.
    const QString body = scene.evaluate(views.at(2), u"(function () { var s = getComputedStyle(document.body);"
                                                     " return s.fontSize + '|' + s.fontFamily + '|' + s.color; })()"_s)
                             .toString();
    // The three values are joined with a bar because font lists and rgb() colours contain commas
    // themselves.
    const QStringList style = body.split(u'|');
    ASSERT_EQ(style.size(), 3) << body.toStdString();
    // The controller by itself starts at 16, so 13 shows that the view passed on the window's
    // size.
    EXPECT_EQ(style.at(0), u"13px"_s);
    // Only the emoji font, which holds nothing but emoji, comes before it.
    EXPECT_TRUE(style.at(1).startsWith(u"\"Colour Emoji\", \""_s + QGuiApplication::font().family() + u'"'))
        << body.toStdString();
    // In the light appearance the controller's own fallback is #111111, so plain black shows that
    // the window's colour reached the page.
    const QColor text = dark ? QColor(Qt::white) : QColor(Qt::black);
    EXPECT_EQ(style.at(2), u"rgb(%1, %2, %3)"_s.arg(text.red()).arg(text.green()).arg(text.blue()));

    // The pixel at 2, 2 lies in the margin of 12 around the column and gives the background to
    // count against.
    const auto inked = [](const QImage &shot) { return testsupport::inkedPixels(shot, shot.pixelColor(2, 2)); };
    const QImage shot = scene.screenshot(dark ? u"rich-reply-dark"_s : u"rich-reply-light"_s,
                                         [&](const QImage &next) { return inked(next) > 2000; });
    ASSERT_FALSE(shot.isNull());
    EXPECT_GT(inked(shot), 2000);
}

INSTANTIATE_TEST_SUITE_P(Appearance, RichReplyScreens, ::testing::Bool(),
                         [](const auto &info) { return info.param ? "Dark" : "Light"; });
