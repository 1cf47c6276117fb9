#include "WebScene.h"

#include "rendering/ReplyBlocksModel.h"
#include "rendering/RichReplyController.h"
#include "rendering/ReplyRowSupport.h"

#include "support/Await.h"
#include "support/FakeServer.h"
#include "support/LogCapture.h"
#include "support/Pixels.h"

#include <QDesktopServices>
#include <QFile>
#include <QFont>
#include <QGlyphRun>
#include <QQuickItem>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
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

// A reply's blocks as a window's list has them: the rows of ReplyBlockRows, made near the visible
// part only and taken again for other blocks as it scrolls.
const QByteArray listWindow = R"(
    import QtQuick
    import QtQuick.Controls
    import Vantry
    ApplicationWindow {
        id: window
        required property string raw
        property real listHeight: 300
        property alias list: list
        property alias blocks: blocks
        width: 620; height: 300; visible: true
        color: Theme.background
        ListView {
            id: list
            width: 584; height: window.listHeight
            reuseItems: true
            model: ReplyBlocksModel { id: blocks; text: window.raw }
            delegate: ReplyBlockRows { side: 12 }
        }
    }
)";

// One web row whose view never reports its height by itself (a page still starting on a busy
// machine): `view` is a stand-in that says it drew only when told.
const QByteArray undrawnRowWindow = R"(
    import QtQuick
    import Vantry
    Window {
        required property url fakeView
        property alias row: row
        property string key: "never-drawn"
        width: 400; height: 300; visible: true
        WebBlockRow {
            id: row
            width: 380
            spacing: 0
            contentKey: key
            placeholder: "| a | b |\n|---|---|\n| 1 | 2 |"
            view: fakeView
        }
    }
)";

// A view that says when its height is the one it drew.
QUrl fakeViewFile(const QTemporaryDir &dir)
{
    const QString path = dir.filePath(u"FakeView.qml"_s);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write("import QtQuick\nItem { property bool reported: false }\n");
    return QUrl::fromLocalFile(path);
}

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

// A face, a heart with variation selector 16 and a family joined by zero-width joiners, in native
// text and in a paragraph the rich reply view draws: each is drawn in colour, though the text font
// has monochrome outlines of the first two.
TEST_P(MarkdownTextScreens, EmojiAreDrawnInColour)
{
    const bool dark = GetParam();
    WebScene::setAppearance(dark);
    const QStringList emoji{u"\U0001F600"_s, u"\u2764\uFE0F"_s, u"\U0001F468\u200D\U0001F469\u200D\U0001F467"_s};
    QString raw;
    for (const QString &one : emoji)
        raw += u"Native "_s + one + u" text\n\nIn a page | "_s + one + u" | drawn\n\n"_s;
    WebScene scene(replyWindow, {{u"raw"_s, raw}});
    ASSERT_TRUE(scene.loaded());
    ASSERT_TRUE(scene.waitForLoads(3));
    const QList<QQuickItem *> texts = scene.items("TextBlock"_L1);
    const QList<QQuickItem *> pages = scene.items("RichReplyView"_L1);
    ASSERT_EQ(texts.size(), 3);
    ASSERT_EQ(pages.size(), 3);
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return std::all_of(pages.begin(), pages.end(), [](QQuickItem *p) { return p->property("reported").toBool(); }); },
        30s));
    const auto crop = [&](const QImage &shot, QQuickItem *item) {
        const qreal scale = qreal(shot.width()) / scene.window()->width();
        const QRectF box(item->mapToScene(QPointF()), item->size());
        return shot.copy(QRectF(box.topLeft() * scale, box.size() * scale).toAlignedRect());
    };
    const auto allColoured = [&](const QImage &shot) {
        for (qsizetype i = 0; i < 2; ++i) {
            if (testsupport::colouredPixels(crop(shot, texts.at(i))) < 30 || testsupport::colouredPixels(crop(shot, pages.at(i))) < 30)
                return false;
        }
        return true;
    };
    const QImage shot = scene.screenshot(dark ? u"markdown-emoji-dark"_s : u"markdown-emoji-light"_s, allColoured);
    // The face and the heart in their colours; the colour font draws its family in greys, as one
    // picture of the three, no wider in a page than the face.
    for (qsizetype i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_GE(testsupport::colouredPixels(crop(shot, texts.at(i))), 30);
        EXPECT_GE(testsupport::colouredPixels(crop(shot, pages.at(i))), 30);
    }
    const auto drawnWidth = [&](QQuickItem *page, const QString &text) {
        return scene.evaluate(WebScene::webViewsUnder(page).value(0), uR"((function (wanted) {
  var walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT), node;
  while ((node = walker.nextNode())) {
    var at = node.data.indexOf(wanted);
    if (at < 0) continue;
    var range = document.createRange();
    range.setStart(node, at);
    range.setEnd(node, at + wanted.length);
    return range.getBoundingClientRect().width;
  }
  return -1;
})(%1))"_s.arg(u'"' + text + u'"')).toReal();
    };
    const qreal face = drawnWidth(pages.at(0), emoji.at(0));
    ASSERT_GT(face, 0);
    EXPECT_LT(drawnWidth(pages.at(2), emoji.at(2)), 1.5 * face);
}

INSTANTIATE_TEST_SUITE_P(Appearance, MarkdownTextScreens, ::testing::Bool(),
                         [](const auto &info) { return info.param ? "Dark" : "Light"; });

namespace {

// The row a list made for a model row, or null when it has none (far from its view).
QQuickItem *rowAt(QQuickItem *list, int index)
{
    QQuickItem *row = nullptr;
    QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, row), Q_ARG(int, index));
    return row;
}

// The model rows of a look, in order.
QList<int> rowsOfLook(const ReplyBlocksModel &blocks, int look)
{
    QList<int> rows;
    for (int row = 0; row < blocks.rowCount(); ++row) {
        if (blocks.data(blocks.index(row), ReplyBlocksModel::LookRole).toInt() == look)
            rows.append(row);
    }
    return rows;
}

QString roleOf(const ReplyBlocksModel &blocks, int row, ReplyBlocksModel::Role role)
{
    return blocks.data(blocks.index(row), role).toString();
}

bool nextFrame(QQuickWindow *window)
{
    bool drawn = false;
    const QMetaObject::Connection connection =
        QObject::connect(window, &QQuickWindow::frameSwapped, window, [&drawn] { drawn = true; });
    window->update();
    const bool done = testsupport::waitUntil([&drawn] { return drawn; }, 10s);
    QObject::disconnect(connection);
    return done;
}

struct ListScene {
    std::unique_ptr<WebScene> scene;
    QQuickItem *list = nullptr;
    ReplyBlocksModel *blocks = nullptr;

    explicit ListScene(const QString &raw)
        : scene(std::make_unique<WebScene>(listWindow, QVariantMap{{u"raw"_s, raw}}))
    {
        if (!scene->loaded())
            return;
        list = scene->window()->property("list").value<QQuickItem *>();
        blocks = qobject_cast<ReplyBlocksModel *>(scene->window()->property("blocks").value<QObject *>());
    }
    [[nodiscard]] bool built() const
    {
        return list && blocks && testsupport::waitUntil([this] { return !blocks->building(); }, 10s);
    }
    [[nodiscard]] QQuickItem *row(int index) const { return rowAt(list, index); }
    [[nodiscard]] QQuickItem *view(int index) const
    {
        QQuickItem *made = row(index);
        return made && made->isVisible() ? made->property("item").value<QQuickItem *>() : nullptr;
    }
    void show(int index) const
    {
        QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, index), Q_ARG(int, 1 /* Beginning */));
    }
};

} // namespace

TEST(MarkdownText, WebViewsOnlyNearTheVisiblePartAndRowsKeepTheirHeights)
{
    QString raw;
    const QString filler = u"A line of filler text.\n"_s.repeated(8);
    for (int i = 0; i < 16; ++i)
        raw += u"| Table | %1 |\n|---|---|\n| a | b |\n\n"_s.arg(i) + filler + u"\n"_s;
    WebScene::setAppearance(true);
    const ListScene reply(raw);
    ASSERT_TRUE(reply.built());
    ASSERT_TRUE(reply.scene->waitForLoads(1));

    const QList<int> tables = rowsOfLook(*reply.blocks, int(ReplyBlocksModel::Kind::Rich));
    ASSERT_EQ(tables.size(), 16);
    const int first = tables.constFirst();
    const int last = tables.constLast();
    EXPECT_TRUE(reply.view(first));
    EXPECT_FALSE(reply.view(last));
    const qsizetype views = reply.scene->webViews().size();
    EXPECT_GE(views, 1);
    EXPECT_LT(views, 8);
    // The first table reports its height: a header and a row, taller than the line its view
    // starts at before its page has said.
    ASSERT_TRUE(testsupport::waitUntil([&] { return reply.row(first)->property("drawn").toBool(); }, 15s));
    const qreal firstHeight = reply.row(first)->height();
    EXPECT_GT(firstHeight, RichReplyController::initialHeight);

    // At the end of the reply: the last tables are made, the first let go with its page.
    QMetaObject::invokeMethod(reply.list, "positionViewAtEnd");
    ASSERT_TRUE(testsupport::waitUntil([&] { return reply.view(last) && !reply.view(first); }, 10s));
    EXPECT_LT(reply.scene->webViews().size(), 8);

    // Back at the top, the first table's row is at once as tall as its table was, and stays so as
    // its new view draws.
    reply.show(first);
    QQuickItem *again = reply.row(first);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->height(), firstHeight);
    ASSERT_TRUE(testsupport::waitUntil([&] { return again->property("drawn").toBool(); }, 15s));
    EXPECT_EQ(reply.row(first)->height(), firstHeight);
}

TEST(MarkdownText, FastFlicksLeaveNoRowWithoutItsContent)
{
    QString raw;
    for (int i = 0; i < 40; ++i) {
        raw += u"A paragraph %1 with **bold** text.\n\n- one %1\n- two %1\n\n```\nlet x = %1\n```\n\n"_s.arg(i);
        if (i % 4 == 3)
            raw += u"| a | b |\n|---|---|\n| %1 | 2 |\n\n"_s.arg(i);
    }
    const testsupport::LogCapture log;
    WebScene::setAppearance(true);
    const ListScene reply(raw);
    ASSERT_TRUE(reply.built());
    QQuickItem *list = reply.list;
    const auto end = [list] {
        return list->property("originY").toReal() + list->property("contentHeight").toReal() - list->height();
    };

    // Down the whole list and back up, twice, faster than the rows can be made.
    for (int round = 0; round < 4; ++round) {
        for (int step = 0; step <= 20; ++step) {
            list->setProperty("contentY", (round % 2 == 0 ? step : 20 - step) * end() / 20);
            QCoreApplication::processEvents();
        }
    }
    list->setProperty("contentY", end() / 2);

    // Every row on screen shows its own block: its text, its code, the view of its table.
    const auto complete = [&] {
        int shown = 0;
        for (int index = 0; index < reply.blocks->rowCount(); ++index) {
            QQuickItem *row = reply.row(index);
            if (!row || !row->isVisible())
                continue;
            const qreal top = row->mapToItem(list, QPointF()).y();
            if (top + row->height() < 0 || top > list->height())
                continue;
            ++shown;
            const int look = reply.blocks->data(reply.blocks->index(index), ReplyBlocksModel::LookRole).toInt();
            const QString html = roleOf(*reply.blocks, index, ReplyBlocksModel::HtmlRole);
            switch (ReplyBlocksModel::Kind(look)) {
            case ReplyBlocksModel::Kind::Paragraph:
                if (row->property("text").toString().isEmpty() || row->property("html").toString() != html)
                    return false;
                break;
            case ReplyBlocksModel::Kind::ListItem:
                if (row->property("html").toString() != html)
                    return false;
                break;
            case ReplyBlocksModel::Kind::Code: {
                const QList<QQuickItem *> boxes = WebScene::itemsUnder(row, "CodeBox"_L1);
                if (boxes.size() != 1
                    || boxes.constFirst()->property("text").toString()
                        != roleOf(*reply.blocks, index, ReplyBlocksModel::TextRole))
                    return false;
                break;
            }
            case ReplyBlocksModel::Kind::Rich:
                if (!row->property("drawn").toBool())
                    return false;
                break;
            default:
                return false;
            }
        }
        return shown > 0;
    };
    EXPECT_TRUE(testsupport::waitUntil(complete, 20s));
    // The engine may say that it stopped making the content of a row thrown away; no view of ours
    // complains of anything.
    QStringList complaints = log.matching(u"qrc:/qt/qml/Vantry/"_s);
    complaints.removeIf([](const QString &line) { return line.contains(u"destroyed during incubation"_s); });
    EXPECT_EQ(complaints, QStringList());
}

// A row that grew as its view was made would move the rows below it under the reader, and in a
// list could move itself away and back without end: the window froze while a fast flick met slow
// pages.
TEST(MarkdownText, AWebRowIsAsTallWhileItsViewIsMadeAsBefore)
{
    const QTemporaryDir dir;
    WebScene scene(undrawnRowWindow, {{u"fakeView"_s, fakeViewFile(dir)}});
    ASSERT_TRUE(scene.loaded());
    auto *row = scene.window()->property("row").value<QQuickItem *>();
    auto *source = row->findChild<QQuickItem *>(u"blockSource"_s);
    ASSERT_TRUE(source);
    const auto made = [row] { return row->property("item").value<QQuickItem *>() != nullptr; };

    // The source holds the row's place and shows while the view is made and after, as long as it
    // has not drawn.
    const qreal height = row->height();
    EXPECT_GT(height, 2 * source->property("font").value<QFont>().pixelSize());
    EXPECT_TRUE(source->isVisible());
    ASSERT_TRUE(testsupport::waitUntil(made, 10s));
    EXPECT_TRUE(source->isVisible());
    EXPECT_EQ(row->height(), height);
}

// A view's first guess at its height is not what it drew: the source stands in and nothing is
// kept until the view says its height.
TEST(MarkdownText, AWebRowTakesOnlyTheHeightItsViewSaysItDrew)
{
    const QString key = u"guessed-then-drawn"_s;
    const QTemporaryDir dir;
    WebScene scene(undrawnRowWindow, {{u"key"_s, key}, {u"fakeView"_s, fakeViewFile(dir)}});
    ASSERT_TRUE(scene.loaded());
    auto *row = scene.window()->property("row").value<QQuickItem *>();
    auto *source = row->findChild<QQuickItem *>(u"blockSource"_s);
    ASSERT_TRUE(source);
    const auto item = [row] { return row->property("item").value<QQuickItem *>(); };
    ASSERT_TRUE(testsupport::waitUntil([&] { return item() != nullptr; }, 10s));
    const qreal sourceHeight = row->height();
    ASSERT_GT(sourceHeight, 28);

    // The view's first guess, then another before its page said anything.
    for (const qreal guess : {28.0, 90.0}) {
        item()->setImplicitHeight(guess);
        EXPECT_FALSE(row->property("reported").toBool());
        EXPECT_TRUE(source->isVisible());
        EXPECT_EQ(row->height(), sourceHeight);
        EXPECT_EQ(ReplyRowSupport::keptHeight(key, row->width()), 0);
    }

    // The page says its height, the same as the last guess: that one is drawn and kept.
    item()->setProperty("reported", true);
    EXPECT_TRUE(row->property("reported").toBool());
    EXPECT_FALSE(source->isVisible());
    EXPECT_EQ(row->height(), 90);
    EXPECT_EQ(ReplyRowSupport::keptHeight(key, row->width()), 90);

    // It changes later (a new width): followed and kept.
    item()->setImplicitHeight(46);
    EXPECT_EQ(row->height(), 46);
    EXPECT_EQ(ReplyRowSupport::keptHeight(key, row->width()), 46);
}

namespace {

// The same reply twice, side by side: one in a list, which makes the rows near its view only and
// places them from estimates, and one with every row made.
const QByteArray twinWindow = R"(
    import QtQuick
    import Vantry
    Window {
        id: window
        required property string raw
        property real replyWidth: 420
        property alias list: list
        property alias whole: whole
        width: 900; height: 300; visible: true
        ListView {
            id: list
            width: window.replyWidth; height: parent.height
            reuseItems: true
            model: ReplyBlocksModel { text: window.raw }
            delegate: ReplyBlockRows {}
        }
        MarkdownText { id: whole; x: 450; width: window.replyWidth; raw: window.raw }
    }
)";

} // namespace

// A text row the list makes, new or taken from another block, is exactly as tall as the same row
// with every row made, and stands right under the row above it: otherwise the reply would jump
// under the reader as it scrolls.
TEST(MarkdownText, TextRowsInAListAreExactlyAsTallAsTheirBlocks)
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
    auto *whole = window->property("whole").value<QQuickItem *>();
    ASSERT_TRUE(testsupport::waitUntil([&] { return !whole->property("building").toBool(); }, 10s));
    QQuickItem *repeater = WebScene::itemsUnder(whole, "QQuickRepeater"_L1).value(0);
    ASSERT_TRUE(repeater);
    const int rows = repeater->property("count").toInt();
    ASSERT_GT(rows, 50);
    ASSERT_TRUE(testsupport::waitUntil([&] { return list->property("count").toInt() == rows; }, 10s));
    const auto wholeRow = [repeater](int index) {
        QQuickItem *row = nullptr;
        QMetaObject::invokeMethod(repeater, "itemAt", Q_RETURN_ARG(QQuickItem *, row), Q_ARG(int, index));
        return row;
    };
    // Every row made in the list is as tall as the same row in the whole reply, right under the
    // row above it when that is made too.
    const auto same = [&] {
        int made = 0;
        const QQuickItem *above = nullptr;
        for (int index = 0; index < rows; ++index) {
            const QQuickItem *row = rowAt(list, index);
            if (!row || !row->isVisible()) {
                above = nullptr;
                continue;
            }
            ++made;
            EXPECT_EQ(row->height(), wholeRow(index)->height()) << "row " << index;
            if (above)
                EXPECT_EQ(row->y(), above->y() + above->height()) << "row " << index;
            above = row;
        }
        return made;
    };

    ASSERT_TRUE(nextFrame(window));
    const int madeAtTop = same();
    EXPECT_GT(madeAtTop, 0);
    EXPECT_LT(madeAtTop, rows / 2);
    // Down the whole reply a step at a time, then at another width.
    for (const qreal width : {420, 300}) {
        window->setProperty("replyWidth", width);
        list->setProperty("contentY", list->property("originY"));
        for (qreal y = 0; y < whole->height(); y += 150) {
            list->setProperty("contentY", list->property("originY").toReal() + y);
            ASSERT_TRUE(nextFrame(window));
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
        return scene.items("WebBlockRow"_L1).size();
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

// A list takes a row that scrolled away for the next block of its kind that comes into view: the
// row must show that block at once, with nothing of the one before (text, scroll, web page, height).
TEST(MarkdownText, ARowTakenForAnotherBlockShowsItAtOnce)
{
    const QString longLine = u"x"_s.repeated(400);
    QString raw = u"Top paragraph.\n\n```\nfirst "_s + longLine + u"\n```\n\n| A | B |\n|---|---|\n| 1 | 2 |\n\n"_s;
    for (int i = 0; i < 60; ++i)
        raw += u"Filler %1.\n\n"_s.arg(i);
    raw += u"Bottom paragraph.\n\n```\nsecond "_s + longLine + u"\n```\n\n| C | D |\n|---|---|\n"_s;
    for (int i = 0; i < 8; ++i)
        raw += u"| c%1 | d%1 |\n"_s.arg(i);
    raw += u"\nLast words."_s;
    WebScene::setAppearance(false);
    const ListScene reply(raw);
    ASSERT_TRUE(reply.built());
    const QList<int> codes = rowsOfLook(*reply.blocks, int(ReplyBlocksModel::Kind::Code));
    const QList<int> tables = rowsOfLook(*reply.blocks, int(ReplyBlocksModel::Kind::Rich));
    ASSERT_EQ(codes.size(), 2);
    ASSERT_EQ(tables.size(), 2);

    // The top code scrolled sideways, the top table drawn.
    QQuickItem *code = reply.row(codes.constFirst());
    ASSERT_TRUE(code);
    QQuickItem *box = WebScene::itemsUnder(code, "CodeBox"_L1).value(0);
    ASSERT_TRUE(box);
    QQuickItem *scroller = box->childItems().constFirst();
    scroller->setProperty("contentX", 200);
    ASSERT_EQ(scroller->property("contentX").toInt(), 200);
    QQuickItem *table = reply.row(tables.constFirst());
    ASSERT_TRUE(table);
    ASSERT_TRUE(testsupport::waitUntil([&] { return table->property("drawn").toBool(); }, 15s));
    const qreal topTableHeight = table->height();

    // The bottom table's content was drawn before at this width, in another run.
    const QString bottomKey = roleOf(*reply.blocks, tables.constLast(), ReplyBlocksModel::ContentKeyRole);
    const qreal viewWidth = table->property("viewWidth").toReal();
    ASSERT_GT(viewWidth, 0);
    ReplyRowSupport::keepHeight(bottomKey, viewWidth, topTableHeight + 111);

    // One jump to the end: the rows there are the rows that were at the top. (Positioning the
    // list at an index would make the new rows before it lets the old ones go.)
    reply.list->setProperty("contentY", reply.list->property("originY").toReal()
                                            + reply.list->property("contentHeight").toReal() - reply.list->height());
    ASSERT_EQ(reply.row(codes.constLast()), code);
    ASSERT_EQ(reply.row(tables.constLast()), table);
    ASSERT_FALSE(reply.row(codes.constFirst()) && reply.row(codes.constFirst())->isVisible());

    // At once: the new text, the new code from the start of its lines, and no page of the old
    // table but the height kept for the new one, its source in its place.
    QQuickItem *paragraph = reply.row(codes.constLast() - 1);
    ASSERT_TRUE(paragraph);
    EXPECT_TRUE(paragraph->property("text").toString().contains(u"Bottom paragraph."_s));
    EXPECT_TRUE(box->property("text").toString().startsWith(u"second "_s));
    EXPECT_EQ(scroller->property("contentX").toInt(), 0);
    EXPECT_EQ(table->property("item").value<QQuickItem *>(), nullptr);
    EXPECT_TRUE(WebScene::webViewsUnder(table).isEmpty());
    const int spacing = reply.blocks->data(reply.blocks->index(tables.constLast()), ReplyBlocksModel::SpacingRole).toInt();
    EXPECT_EQ(table->height(), spacing + topTableHeight + 111);
    auto *source = table->findChild<QQuickItem *>(u"blockSource"_s);
    ASSERT_TRUE(source);
    EXPECT_TRUE(source->property("text").toString().contains(u"c7"_s));

    // Its own view then draws the new table.
    ASSERT_TRUE(testsupport::waitUntil([&] { return table->property("drawn").toBool(); }, 15s));
    QQuickItem *view = table->property("item").value<QQuickItem *>();
    EXPECT_EQ(view->property("source").toString(), roleOf(*reply.blocks, tables.constLast(), ReplyBlocksModel::RichSourceRole));
    EXPECT_EQ(WebScene::webViewsUnder(table).size(), 1);
    EXPECT_GT(table->height(), topTableHeight);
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
