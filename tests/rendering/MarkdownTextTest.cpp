#include "WebScene.h"

#include "rendering/ReplyBlocksModel.h"
#include "rendering/RichReplyController.h"
#include "rendering/RowStack.h"

#include "support/Await.h"
#include "support/FakeServer.h"
#include "support/LogCapture.h"
#include "support/Pixels.h"

#include <QDesktopServices>
#include <QFont>
#include <QGlyphRun>
#include <QQuickItem>
#include <QScopeGuard>
#include <QTest>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

const QByteArray replyWindow = R"(
    import QtQuick
    import QtQuick.Controls
    import Vantry
    ApplicationWindow {
        id: window
        required property string raw
        property alias reply: reply
        width: 620; height: 1100; visible: true
        color: Theme.background
        Flickable {
            anchors.fill: parent
            contentHeight: reply.height + 24
            MarkdownText {
                id: reply
                x: 12; y: 12
                width: 560
                raw: window.raw
            }
        }
    }
)";

// A reply in a list that is shorter than the reply: rows with web views are made near the
// visible part only.
const QByteArray listWindow = R"(
    import QtQuick
    import QtQuick.Controls
    import Vantry
    ApplicationWindow {
        id: window
        required property string raw
        property alias list: list
        property alias reply: reply
        width: 620; height: 300; visible: true
        color: Theme.background
        Flickable {
            id: list
            anchors.fill: parent
            contentHeight: reply.height
            MarkdownText {
                id: reply
                x: 12
                width: 560
                raw: window.raw
                viewport: list
            }
        }
    }
)";

// Many replies in a list, as a conversation shows them: the rows of replies scrolled away are
// thrown away, with the contents they were still making.
const QByteArray conversationWindow = R"(
    import QtQuick
    import QtQuick.Controls
    import Vantry
    ApplicationWindow {
        id: window
        required property string raw
        property alias list: list
        width: 620; height: 400; visible: true
        color: Theme.background
        ListView {
            id: list
            anchors.fill: parent
            model: 40
            spacing: 20
            delegate: MarkdownText {
                width: 560
                raw: window.raw
                viewport: list
            }
        }
    }
)";

// One web row of a reply whose view never reports its height (a page still starting on a busy
// machine), placed near the visible part of its list or away from it.
const QByteArray undrawnRowWindow = R"(
    import QtQuick
    import Vantry
    Window {
        property alias row: row
        property string key: "never-drawn"
        width: 400; height: 300; visible: true
        ReplyBlocksModel { id: blocks }
        BlockRow {
            id: row
            width: 380
            blocks: blocks
            spacing: 0
            contentKey: key
            web: true
            placeholder: "| a | b |\n|---|---|\n| 1 | 2 |"
            // A view that says when its height is the one it drew.
            content: Component { Item { property bool reported: false } }
        }
    }
)";

// Every kind of block in one reply.
const QString everyKind = uR"(# Heading one
## Heading two
### Heading three
#### Heading four
##### Heading five
###### Heading six
A paragraph with **bold**, *italic*, ~~strike~~, `inline code` and a [link](https://example.com).
A second line of the same paragraph.

- A bullet
- Another bullet with *emphasis*
1) Numbered with a parenthesis
2) It shows a full stop
10) A wider marker

```
let line = "a code line long enough to run past the right edge of the reply and scroll sideways inside its box"
```
| Plan | Price |
|---|--:|
| Basic | $5 |

$$
E = mc^2
$$
---
```mermaid
graph LR
  A[Ask] --> B[Answer]
```
```html
<title>Hello</title>
<h1>Hello</h1>
<p>A small page.</p>
```)"_s;

bool pageIsTrimmed(WebScene &scene, QObject *page)
{
    return scene.evaluate(page, u"(document.getElementById('__previewFit') || {}).textContent || ''"_s)
        .toString()
        .contains(u"margin:0"_s);
}

} // namespace

TEST(MarkdownText, PicturesAndRawImagesInNativeTextReachNothing)
{
    testsupport::FakeServer server;
    server.on("*", u"/*"_s, testsupport::ScriptedReply::text(200, "never"));
    const QString base = server.baseUrl().toString();
    const QString raw = u"A picture ![a cat](%1/a.png) here.\n\nRaw <img src=\"%1/b.png\"> here.\n\n"
                        "- item ![dog](%1/c.png) <img src='%1/e.png'>\n\n## <img src=\"%1/d.png\">\n\n"
                        "<p><img src=\"%1/f.png\"/></p>"_s.arg(base);
    WebScene::setAppearance(true);
    WebScene scene(replyWindow, {{u"raw"_s, raw}});
    ASSERT_TRUE(scene.loaded());
    ASSERT_TRUE(testsupport::waitUntil([&] { return scene.items("TextBlock"_L1).size() == 5; }, 10s));
    const QImage shot = scene.screenshot(u"markdown-text-pictures"_s);
    EXPECT_GT(testsupport::inkedPixels(shot, shot.pixelColor(2, 2)), 200);
    // The raw tags are shown as the text they are.
    EXPECT_TRUE(scene.items("TextBlock"_L1).at(1)->property("text").toString().contains(u"&lt;img"_s));
    EXPECT_TRUE(scene.webViews().isEmpty());
    EXPECT_EQ(server.requestCount(), 0);
}

namespace {
// The characters of `text` that no installed font has a glyph for: they are drawn as boxes.
QString withoutGlyphs(const QString &text, const QFont &font)
{
    QString missing;
    for (const QChar character : text) {
        QTextLayout layout(QString(character), font);
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        const QList<QGlyphRun> runs = layout.glyphRuns();
        const bool boxed = std::any_of(runs.cbegin(), runs.cend(),
                                       [](const QGlyphRun &run) { return run.glyphIndexes().contains(0); });
        if (boxed)
            missing += character;
    }
    return missing;
}
} // namespace

TEST(MarkdownText, TheMarksOfDiagnosticsAndChecksAreDrawnWithGlyphs)
{
    // /diagnostics marks its lines with emoji, other replies with check marks and arrows.
    const QString marks = u"\u2705\u2139\u26A0\u274C\u2713\u2717\u25CF\u25CB\u25A0\u23FA\u276F\u2192\u21B3"_s;
    const QString raw = u"- \u2705 Git is installed\n- \u2139\uFE0F Node is not on PATH\n"
                        u"- \u26A0\uFE0F Little free disk space\n- \u274C The project folder is gone\n"
                        u"- \u2713 passed \u2717 failed \u25CF \u25CB \u25A0 \u23FA \u276F \u2192 \u21B3"_s;
    WebScene::setAppearance(true);
    WebScene scene(replyWindow, {{u"raw"_s, raw}});
    ASSERT_TRUE(scene.loaded());
    ASSERT_TRUE(testsupport::waitUntil([&] { return scene.items("ListRow"_L1).size() == 5; }, 10s));
    scene.screenshot(u"markdown-text-marks"_s);
    const QList<QQuickItem *> rows = scene.items("ListRow"_L1);
    for (QQuickItem *row : rows) {
        const QQuickItem *text = row->childItems().at(1);
        const QString missing = withoutGlyphs(marks, text->property("font").value<QFont>());
        EXPECT_TRUE(missing.isEmpty()) << missing.toStdString();
    }
}

class MarkdownTextScreens : public ::testing::TestWithParam<bool>
{
};

TEST_P(MarkdownTextScreens, EveryBlockKind)
{
    const bool dark = GetParam();
    WebScene::setAppearance(dark);
    WebScene scene(replyWindow, {{u"raw"_s, everyKind}});
    ASSERT_TRUE(scene.loaded());
    // The rich views of the table and the math, the diagram and the page.
    ASSERT_TRUE(scene.waitForLoads(4));
    QObject *page = scene.webViews().constLast();
    ASSERT_TRUE(testsupport::waitUntil([&] { return pageIsTrimmed(scene, page); }, 15s));
    auto *reply = scene.window()->property("reply").value<QQuickItem *>();

    // The six headings: levels 3 to 6 look alike.
    const QList<QQuickItem *> texts = scene.items("TextBlock"_L1);
    ASSERT_GE(texts.size(), 12);
    for (int level = 4; level <= 6; ++level) {
        SCOPED_TRACE(level);
        EXPECT_EQ(texts.at(level - 1)->property("font").value<QFont>(), texts.at(2)->property("font").value<QFont>());
    }
    EXPECT_NE(texts.at(0)->property("font").value<QFont>(), texts.at(2)->property("font").value<QFont>());

    // List rows: markers taken literally, ")" shown as ".", narrow markers lined up on the right and
    // their texts starting together; the wider marker moves its own text only.
    const QList<QQuickItem *> items = scene.items("ListRow"_L1);
    ASSERT_EQ(items.size(), 5);
    QStringList markers;
    QList<qreal> textStarts;
    for (QQuickItem *item : items) {
        markers.append(item->property("marker").toString());
        const QList<QQuickItem *> children = item->childItems();
        textStarts.append(children.at(1)->x());
        EXPECT_GT(item->height(), 10);
    }
    EXPECT_EQ(markers, (QStringList{u"\u2022"_s, u"\u2022"_s, u"1."_s, u"2."_s, u"10."_s}));
    EXPECT_EQ(textStarts.at(0), textStarts.at(3));
    EXPECT_GT(textStarts.at(4), textStarts.at(3));

    // A long code line scrolls inside its box; the reply does not widen.
    const QList<QQuickItem *> codes = scene.items("CodeBox"_L1);
    ASSERT_EQ(codes.size(), 1);
    auto *scroller = codes.at(0)->childItems().at(0);
    EXPECT_GT(scroller->property("contentWidth").toReal(), scroller->width());
    EXPECT_EQ(reply->width(), 560);
    EXPECT_LE(codes.at(0)->width(), 560);

    const QImage shot = scene.screenshot(dark ? u"markdown-text-dark"_s : u"markdown-text-light"_s);
    ASSERT_FALSE(shot.isNull());
    EXPECT_GT(testsupport::inkedPixels(shot, shot.pixelColor(2, 2)), 5000);
}

TEST_P(MarkdownTextScreens, LongCodeIsOneBoxOfPieces)
{
    const bool dark = GetParam();
    WebScene::setAppearance(dark);
    QString code;
    for (int i = 0; i < 250; ++i)
        code += u"line %1: value = compute(input[%1]);\n"_s.arg(i);
    WebScene scene(replyWindow, {{u"raw"_s, u"Before the code.\n\n```\n"_s + code + u"```\n\nAfter the code."_s}});
    ASSERT_TRUE(scene.loaded());
    auto *reply = scene.window()->property("reply").value<QQuickItem *>();
    ASSERT_TRUE(testsupport::waitUntil([&] { return !reply->property("building").toBool(); }));

    // Its pieces stand one on another without a gap and hold the code whole.
    const QList<QQuickItem *> boxes = scene.items("CodeBox"_L1);
    ASSERT_EQ(boxes.size(), 3);
    QStringList texts;
    for (qsizetype i = 0; i < boxes.size(); ++i) {
        texts.append(boxes.at(i)->property("text").toString());
        if (i > 0) {
            EXPECT_EQ(boxes.at(i)->mapToItem(reply, QPointF()).y(),
                      boxes.at(i - 1)->mapToItem(reply, QPointF(0, boxes.at(i - 1)->height())).y());
        }
    }
    EXPECT_EQ(texts.join(u'\n') + u'\n', code);

    // Where two pieces meet, the box goes on: no edge or corner across it.
    QQuickItem *view = reply->parentItem()->parentItem();
    ASSERT_TRUE(view);
    const qreal meet = boxes.at(1)->mapToItem(reply, QPointF()).y();
    view->setProperty("contentY", meet - 400);
    ASSERT_TRUE(testsupport::waitUntil([&] { return boxes.at(1)->mapToScene(QPointF()).y() < 500; }));
    const QImage shot = scene.screenshot(dark ? u"markdown-long-code-dark"_s : u"markdown-long-code-light"_s);
    ASSERT_FALSE(shot.isNull());
    const QPointF inside = boxes.at(1)->mapToScene(QPointF(boxes.at(1)->width() - 20, 0));
    const qreal scale = qreal(shot.width()) / scene.window()->width();
    const int x = int(inside.x() * scale);
    const int y = int(inside.y() * scale);
    const QColor surface = shot.pixelColor(x, y - int(30 * scale));
    for (int dy = -3; dy <= 3; ++dy) {
        SCOPED_TRACE(dy);
        EXPECT_EQ(shot.pixelColor(x, y + dy), surface);
    }
}

INSTANTIATE_TEST_SUITE_P(Appearance, MarkdownTextScreens, ::testing::Bool(),
                         [](const auto &info) { return info.param ? "Dark" : "Light"; });

TEST(MarkdownText, WebViewsOnlyNearTheVisiblePartAndRowsKeepTheirHeights)
{
    QString raw;
    const QString filler = u"A line of filler text.\n"_s.repeated(8);
    for (int i = 0; i < 16; ++i)
        raw += u"| Table | %1 |\n|---|---|\n| a | b |\n\n"_s.arg(i) + filler + u"\n"_s;
    WebScene::setAppearance(true);
    WebScene scene(listWindow, {{u"raw"_s, raw}});
    ASSERT_TRUE(scene.loaded());
    auto *reply = scene.window()->property("reply").value<QQuickItem *>();
    auto *list = scene.window()->property("list").value<QQuickItem *>();
    ASSERT_TRUE(testsupport::waitUntil([&] { return !reply->property("building").toBool(); }, 10s));
    ASSERT_TRUE(scene.waitForLoads(1));

    const auto tableRows = [&] {
        QList<QQuickItem *> rows = scene.items("BlockRow"_L1);
        rows.removeIf([](QQuickItem *row) { return !row->property("web").toBool(); });
        std::sort(rows.begin(), rows.end(), [](QQuickItem *a, QQuickItem *b) { return a->y() < b->y(); });
        return rows;
    };
    QList<QQuickItem *> rows = tableRows();
    ASSERT_EQ(rows.size(), 16);
    const auto made = [&](QQuickItem *row) { return row->property("item").value<QQuickItem *>() != nullptr; };
    EXPECT_TRUE(made(rows.first()));
    EXPECT_FALSE(made(rows.last()));
    const qsizetype views = scene.webViews().size();
    EXPECT_GE(views, 1);
    EXPECT_LT(views, 8);
    // The first table reports its height: a header and a row, taller than the line its view
    // starts at before its page has said.
    ASSERT_TRUE(testsupport::waitUntil([&] { return rows.first()->property("reported").toBool(); }, 15s));
    const qreal firstHeight = rows.first()->height();
    EXPECT_GT(firstHeight, RichReplyController::initialHeight);

    // At the end of the reply: the last tables are made, the first let go, and its row keeps the
    // height its table had.
    list->setProperty("contentY", list->property("contentHeight").toReal() - list->height());
    ASSERT_TRUE(testsupport::waitUntil([&] { return made(rows.last()) && !made(rows.first()); }, 10s));
    EXPECT_LT(scene.webViews().size(), 8);
    EXPECT_EQ(rows.first()->height(), firstHeight);

    // Back at the top, the new view starts at that height.
    list->setProperty("contentY", 0);
    ASSERT_TRUE(testsupport::waitUntil([&] { return made(rows.first()); }, 10s));
    EXPECT_EQ(rows.first()->height(), firstHeight);
}

TEST(MarkdownText, FastFlicksLeaveNoRowWithoutItsContent)
{
    QString raw;
    for (int i = 0; i < 4; ++i)
        raw += u"A paragraph with **bold** text.\n\n- one\n- two\n\n```\nlet x = %1\n```\n\n"_s.arg(i);
    raw += u"| a | b |\n|---|---|\n| 1 | 2 |\n"_s;
    const testsupport::LogCapture log;
    WebScene::setAppearance(true);
    WebScene scene(conversationWindow, {{u"raw"_s, raw}});
    ASSERT_TRUE(scene.loaded());
    auto *list = scene.window()->property("list").value<QQuickItem *>();
    const auto end = [list] { return list->property("contentHeight").toReal() - list->height(); };

    // Down the whole list and back up, twice, faster than the rows can be made.
    for (int round = 0; round < 4; ++round) {
        for (int step = 0; step <= 20; ++step) {
            list->setProperty("contentY", (round % 2 == 0 ? step : 20 - step) * end() / 20);
            QCoreApplication::processEvents();
        }
    }
    // The rows' heights as they were made moved the list's origin.
    list->setProperty("contentY", list->property("originY").toReal() + end() / 2);

    // Every reply left on screen finishes with all its rows made, the table's too (rows of replies
    // beyond it, which the list keeps made, may be far from the visible part).
    const auto complete = [&] {
        QList<QQuickItem *> replies = scene.items("MarkdownText"_L1);
        replies.removeIf([list](QQuickItem *reply) {
            const qreal top = reply->mapToItem(list, QPointF()).y();
            return top + reply->height() < 0 || top > list->height();
        });
        if (replies.isEmpty())
            return false;
        for (QQuickItem *reply : replies) {
            if (reply->property("building").toBool())
                return false;
            const QList<QQuickItem *> stacks = WebScene::itemsUnder(reply, "RowStack"_L1);
            if (stacks.isEmpty())
                return false;
            const QList<QQuickItem *> rows = stacks.constFirst()->childItems();
            // A paragraph, two list items and the code, four times, and the table.
            if (rows.size() != 17)
                return false;
            for (QQuickItem *row : rows) {
                if (row->property("near").toBool() && !row->property("item").value<QQuickItem *>())
                    return false;
            }
        }
        return true;
    };
    EXPECT_TRUE(testsupport::waitUntil(complete, 20s));
    // The engine may say that it stopped making the content of a row thrown away; no view of ours
    // complains of anything.
    QStringList complaints = log.matching(u"qrc:/qt/qml/Vantry/"_s);
    complaints.removeIf([](const QString &line) { return line.contains(u"destroyed during incubation"_s); });
    EXPECT_EQ(complaints, QStringList());
}

// A row that grew as it came near the visible part would move its reply away in a list, shrink,
// come near again, and so on without end: the window froze while a fast flick met slow pages.
TEST(MarkdownText, AWebRowIsAsTallNearTheVisiblePartAsAwayFromIt)
{
    WebScene scene(undrawnRowWindow);
    ASSERT_TRUE(scene.loaded());
    auto *row = scene.window()->property("row").value<QQuickItem *>();
    auto *source = row->findChild<QQuickItem *>(u"blockSource"_s);
    ASSERT_TRUE(source);
    const auto place = [row](bool near) { row->setProperty("near", near); };
    const auto made = [row] { return row->property("item").value<QQuickItem *>() != nullptr; };

    // Away: no view, and the source holds the row's place unseen.
    place(false);
    ASSERT_FALSE(row->property("near").toBool());
    const qreal height = row->height();
    EXPECT_GT(height, 2 * source->property("font").value<QFont>().pixelSize());
    EXPECT_FALSE(source->isVisible());
    EXPECT_FALSE(made());

    // Near: the source shows while the view is made and after, as long as it has not drawn.
    place(true);
    EXPECT_TRUE(source->isVisible());
    EXPECT_EQ(row->height(), height);
    ASSERT_TRUE(testsupport::waitUntil(made, 10s));
    EXPECT_TRUE(source->isVisible());
    EXPECT_EQ(row->height(), height);

    // Away again before the view drew: let go, as tall.
    place(false);
    EXPECT_FALSE(made());
    EXPECT_EQ(row->height(), height);
}

// A view's first guess at its height is not what it drew: the source stands in and nothing is
// kept until the view says its height.
TEST(MarkdownText, AWebRowTakesOnlyTheHeightItsViewSaysItDrew)
{
    const QString key = u"guessed-then-drawn"_s;
    WebScene scene(undrawnRowWindow, {{u"key"_s, key}});
    ASSERT_TRUE(scene.loaded());
    auto *row = scene.window()->property("row").value<QQuickItem *>();
    auto *source = row->findChild<QQuickItem *>(u"blockSource"_s);
    ASSERT_TRUE(source);
    const auto item = [row] { return row->property("item").value<QQuickItem *>(); };
    row->setProperty("near", true);
    ASSERT_TRUE(testsupport::waitUntil([&] { return item() != nullptr; }, 10s));
    const qreal sourceHeight = row->height();
    ASSERT_GT(sourceHeight, 28);

    // The view's first guess, then another before its page said anything.
    for (const qreal guess : {28.0, 90.0}) {
        item()->setImplicitHeight(guess);
        EXPECT_FALSE(row->property("reported").toBool());
        EXPECT_TRUE(source->isVisible());
        EXPECT_EQ(row->height(), sourceHeight);
        EXPECT_EQ(ReplyBlocksModel::keptHeight(key, row->width()), 0);
    }

    // The page says its height, the same as the last guess: that one is drawn and kept.
    item()->setProperty("reported", true);
    EXPECT_TRUE(row->property("reported").toBool());
    EXPECT_FALSE(source->isVisible());
    EXPECT_EQ(row->height(), 90);
    EXPECT_EQ(ReplyBlocksModel::keptHeight(key, row->width()), 90);

    // It changes later (a new width): followed and kept.
    item()->setImplicitHeight(46);
    EXPECT_EQ(row->height(), 46);
    EXPECT_EQ(ReplyBlocksModel::keptHeight(key, row->width()), 46);

    // Let go, the row keeps that height.
    row->setProperty("near", false);
    EXPECT_EQ(item(), nullptr);
    EXPECT_EQ(row->height(), 46);
}

namespace {

// The same reply twice, side by side: one in a list, whose text rows far from the visible part
// have no items and hold measured heights, and one with every row made.
const QByteArray twinWindow = R"(
    import QtQuick
    import Vantry
    Window {
        id: window
        required property string raw
        property real replyWidth: 420
        property alias list: list
        property alias limited: limited
        property alias whole: whole
        width: 900; height: 300; visible: true
        Flickable {
            id: list
            width: 440; height: parent.height
            contentHeight: limited.height
            MarkdownText { id: limited; width: window.replyWidth; raw: window.raw; viewport: list }
        }
        MarkdownText { id: whole; x: 450; width: window.replyWidth; raw: window.raw }
    }
)";

} // namespace

// A text row coming near the visible part is made as tall as the place it held, whatever its
// text: otherwise the reply would jump under the reader as it scrolls.
TEST(MarkdownText, FarTextRowsHoldExactlyTheHeightTheirRowsHave)
{
    const QStringList blocks{
        u"# A heading with `code` and *emphasis*"_s,
        u"### A third-level heading long enough to wrap onto a second line at the narrower width"_s,
        u"###### Six"_s,
        u"A paragraph with **bold**, *italic*, `inline code` and a [link](https://example.com) that goes on "
        "long enough to wrap over several lines of the reply.\nA second line of it."_s,
        u"Short."_s,
        u"`a_long_inline_code_span_with_no_place_at_all_to_break_it_so_it_runs_past_the_edge`"_s,
        u"漢字とかなの文 with emoji 🎉🎉 and  kept   spaces"_s,
        u"- A bullet with **bold**\n- Another one, long enough to wrap onto the next line at the narrower "
        "width\n\n9. A marker\n10. A wider marker"_s,
        u"```\nlet code = 1\nlet more = 2\n```"_s,
        u"---"_s,
    };
    const QString raw = (blocks.join(u"\n\n"_s) + u"\n\n"_s).repeated(6);
    WebScene scene(twinWindow, {{u"raw"_s, raw}});
    ASSERT_TRUE(scene.loaded());
    QQuickWindow *window = scene.window();
    auto *list = window->property("list").value<QQuickItem *>();
    auto *limited = window->property("limited").value<QQuickItem *>();
    auto *whole = window->property("whole").value<QQuickItem *>();
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return !limited->property("building").toBool() && !whole->property("building").toBool(); }, 10s));
    auto *limitedRows = qobject_cast<RowStack *>(WebScene::itemsUnder(limited, "RowStack"_L1).value(0));
    auto *wholeRows = qobject_cast<RowStack *>(WebScene::itemsUnder(whole, "RowStack"_L1).value(0));
    ASSERT_TRUE(limitedRows && wholeRows);
    const int rows = limitedRows->model()->rowCount();
    ASSERT_GT(rows, 50);
    const auto nextFrame = [window] {
        bool drawn = false;
        const QMetaObject::Connection connection =
            QObject::connect(window, &QQuickWindow::frameSwapped, window, [&drawn] { drawn = true; });
        window->update();
        const bool done = testsupport::waitUntil([&drawn] { return drawn; }, 10s);
        QObject::disconnect(connection);
        return done;
    };
    // Every row made in the list is where the same row is in the whole reply, and both are as tall.
    const auto same = [&] {
        int made = 0;
        for (int row = 0; row < rows; ++row) {
            const QQuickItem *near = limitedRows->rowAt(row);
            const QQuickItem *any = wholeRows->rowAt(row);
            if (!any)
                continue;
            if (near) {
                ++made;
                EXPECT_EQ(near->y(), any->y()) << "row " << row;
            }
        }
        EXPECT_EQ(limited->height(), whole->height());
        return made;
    };

    ASSERT_TRUE(nextFrame());
    const int madeAtTop = same();
    EXPECT_GT(madeAtTop, 0);
    EXPECT_LT(madeAtTop, wholeRows->childItems().size() / 2);
    // Down the whole reply a step at a time, then at another width.
    for (const qreal width : {420, 300}) {
        window->setProperty("replyWidth", width);
        for (qreal y = 0; y < limited->height(); y += 150) {
            list->setProperty("contentY", y);
            ASSERT_TRUE(nextFrame());
            EXPECT_GT(same(), 0) << "at " << y << ", " << width << " wide";
            if (HasFailure())
                return;
        }
    }
}

namespace {

// Takes the links the desktop is asked to open.
class LinkSink final : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> opened;

public Q_SLOTS:
    void open(const QUrl &url) { opened.append(url); }
};

// The point of the window over the first character of a link in a native text block.
std::optional<QPoint> linkPoint(QQuickItem *text, const QString &link)
{
    // TextEdit.linkAt(x, y) looks at the text's point (x + topPadding, y + leftPadding), its
    // paddings crossed and added, rather than at the item's point (x, y): a found point is turned
    // back into the item's own.
    const qreal top = text->property("topPadding").toReal();
    const qreal left = text->property("leftPadding").toReal();
    for (qreal y = 2; y < text->height(); y += 4) {
        for (qreal x = 0; x < text->width(); x += 2) {
            QString found;
            QMetaObject::invokeMethod(text, "linkAt", Q_RETURN_ARG(QString, found), Q_ARG(qreal, x), Q_ARG(qreal, y));
            if (found == link)
                return text->mapToScene(QPointF(x + top + left + 2, y + left + top)).toPoint();
        }
    }
    return std::nullopt;
}

} // namespace

// A streamed heading, paragraph or list item turns rich when its math arrives, and back when it
// is edited: its row must change with it, or the text is drawn by a row that has none.
TEST(MarkdownText, ATextTurningRichOrPlainChangesItsRow)
{
    const QString plain = u"# Head x\n\nPara y\n\n- item z"_s;
    const QString rich = u"# Head $x$\n\nPara $y$\n\n- item $z$"_s;
    WebScene::setAppearance(false);
    WebScene scene(replyWindow, {{u"raw"_s, plain}});
    ASSERT_TRUE(scene.loaded());
    const auto webRows = [&] {
        QList<QQuickItem *> rows = scene.items("BlockRow"_L1);
        rows.removeIf([](QQuickItem *row) { return !row->property("web").toBool(); });
        return rows.size();
    };
    const auto texts = [&] {
        QStringList shown;
        for (QQuickItem *text : scene.items("TextBlock"_L1))
            shown.append(text->property("text").toString());
        return shown;
    };
    ASSERT_TRUE(testsupport::waitUntil([&] { return texts().size() == 3; }, 10s))
        << webRows() << " " << qPrintable(texts().join(u'|'));
    EXPECT_EQ(webRows(), 0);

    scene.window()->setProperty("raw", rich);
    ASSERT_TRUE(testsupport::waitUntil([&] { return webRows() == 3; }, 10s)) << qPrintable(texts().join(u'|'));
    EXPECT_TRUE(texts().isEmpty()) << qPrintable(texts().join(u'|'));

    scene.window()->setProperty("raw", plain);
    ASSERT_TRUE(testsupport::waitUntil([&] { return texts().size() == 3; }, 10s));
    EXPECT_EQ(webRows(), 0);
    for (const QString &text : texts())
        EXPECT_FALSE(text.isEmpty());
}

TEST(MarkdownText, ARowTakenForAnotherBlockShowsItFromTheStartOfItsLines)
{
    const QString longLine = u"x"_s.repeated(400);
    WebScene::setAppearance(false);
    const QString sameCode = u"\n\n```\n"_s + longLine + u"\n```"_s;
    WebScene scene(replyWindow, {{u"raw"_s, u"Para one"_s + sameCode}});
    ASSERT_TRUE(scene.loaded());
    const auto code = [&]() -> QQuickItem * {
        const QList<QQuickItem *> boxes = scene.items("CodeBox"_L1);
        return boxes.size() == 1 ? boxes.constFirst() : nullptr;
    };
    ASSERT_TRUE(testsupport::waitUntil([&] { return code() != nullptr; }, 10s));
    QQuickItem *box = code();
    QQuickItem *scroller = box->childItems().constFirst();
    scroller->setProperty("contentX", 200);
    ASSERT_EQ(scroller->property("contentX").toInt(), 200);

    // Another reply, whose first block differs: its rows are filled again from the ones there were,
    // the code box too, though it shows the same code.
    scene.window()->setProperty("raw", u"# Head"_s + sameCode + u"\n\nPara two"_s);
    const auto texts = [&] {
        QStringList shown;
        for (QQuickItem *text : scene.items("TextBlock"_L1))
            shown.append(text->property("text").toString());
        return shown;
    };
    ASSERT_TRUE(testsupport::waitUntil([&] { return texts().size() == 2; }, 10s)) << qPrintable(texts().join(u'|'));
    EXPECT_TRUE(texts().constFirst().contains(u"Head"_s));
    EXPECT_TRUE(texts().constLast().contains(u"Para two"_s));
    ASSERT_EQ(code(), box);
    EXPECT_EQ(scroller->property("contentX").toInt(), 0);
}

TEST(MarkdownText, LinksOpenOnlyForWebAndMail)
{
    LinkSink sink;
    const QStringList schemes{u"https"_s, u"http"_s, u"mailto"_s, u"ftp"_s, u"file"_s};
    for (const QString &scheme : schemes)
        QDesktopServices::setUrlHandler(scheme, &sink, "open");
    const auto unset = qScopeGuard([&] {
        for (const QString &scheme : schemes)
            QDesktopServices::unsetUrlHandler(scheme);
    });
    WebScene::setAppearance(true);
    WebScene scene(replyWindow, {{u"raw"_s, u"[Docs](HTTPS://example.com/docs)\n\n[Mail](mailto:a@example.com)\n\n"
                                             "[Files](ftp://example.com/f)\n\n[Here](file:///etc/passwd)"_s}});
    ASSERT_TRUE(scene.loaded());
    ASSERT_TRUE(testsupport::waitUntil([&] { return scene.items("TextBlock"_L1).size() == 4; }, 10s));
    const QList<QQuickItem *> texts = scene.items("TextBlock"_L1);
    for (int i = 0; i < 2; ++i) {
        const QString link = i == 0 ? u"HTTPS://example.com/docs"_s : u"mailto:a@example.com"_s;
        SCOPED_TRACE(link.toStdString());
        const auto point = linkPoint(texts.at(i), link);
        ASSERT_TRUE(point);
        // The pointer is a hand over a link and a text cursor over the text beside it.
        QTest::mouseMove(scene.window(), *point);
        EXPECT_TRUE(testsupport::waitUntil(
            [&] { return scene.window()->cursor().shape() == Qt::PointingHandCursor; }, 10s))
            << scene.window()->cursor().shape();
        QTest::mouseMove(scene.window(), texts.at(2)->mapToScene(QPointF(4, texts.at(2)->height() / 2)).toPoint());
        EXPECT_TRUE(testsupport::waitUntil([&] { return scene.window()->cursor().shape() == Qt::IBeamCursor; }, 10s))
            << scene.window()->cursor().shape();
        // Apart in time, so the second click is no double click.
        QTest::mouseClick(scene.window(), Qt::LeftButton, {}, *point, 1000);
    }
    // Links of other schemes are drawn as plain text: nothing to click.
    EXPECT_FALSE(linkPoint(texts.at(2), u"ftp://example.com/f"_s));
    EXPECT_FALSE(texts.at(3)->property("text").toString().contains(u"href"_s));
    EXPECT_EQ(sink.opened, (QList<QUrl>{QUrl(u"https://example.com/docs"_s), QUrl(u"mailto:a@example.com"_s)}));
}

#include "MarkdownTextTest.moc"
