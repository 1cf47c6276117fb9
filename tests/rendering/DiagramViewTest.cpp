/*
 * Renders two diagrams and an HTML preview in a real window, once dark and once light, and judges
 * the result by size, by page content and by pixels. The order matters: the items first have to
 * leave their starting heights, then the flowchart's page must hold all its labels, and only then
 * is a picture taken. Page work is asynchronous, so each stage waits on a condition with a time
 * limit.
 */
#include "WebScene.h"

#include "support/Await.h"
#include "support/Pixels.h"

#include <QQuickItem>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// The aliases let the test fetch the items as window properties. The flowchart comes first in the
// column, so its card begins at 12, 12 and is 480 wide, the numbers the crop below relies on.
const QByteArray cards = R"(
    import QtQuick
    import Vantry
    Window {
        id: window
        property alias flowchart: flowchart
        property alias broken: broken
        property alias preview: preview
        width: 504; height: 820; visible: true
        color: Theme.background
        Column {
            x: 12; y: 12; width: 480; spacing: 10
            DiagramView {
                id: flowchart
                width: parent.width
                height: implicitHeight
                source: "graph TD\n  A[Question] --> B{Clear?}\n  B -- Yes --> C[Answer]\n  B -- No --> D[Ask again]\n  D --> A"
            }
            DiagramView {
                id: broken
                width: parent.width
                height: implicitHeight
                source: "graph TD\n  A[Unclosed --> ((( B\n  this line is not a diagram at all"
            }
            // The page draws light text on its own dark page, which trimming keeps.
            Rectangle {
                width: parent.width
                height: preview.height
                color: "#0d0d0f"
            WebPreview {
                id: preview
                property real pageHeight: 240
                width: parent.width
                height: pageHeight
                html: "<!doctype html><html><head><style>body{margin:0;padding:16px;background:#0d0d0f;color:#f5f5f7;font-family:sans-serif}h1{margin:0 0 8px;font-size:20px}button{padding:6px 14px}</style></head><body><h1>Counter</h1><p>A generated page runs here, offline.</p><button>Add one</button></body></html>"
                trimToContent: true
                isInteractive: false
                measured: true
                measuredHeight: pageHeight
                onHeightReported: height => pageHeight = height
            }
            }
        }
    }
)";

// The parameter is true for the dark appearance and false for the light one.
class DiagramScreens : public ::testing::TestWithParam<bool>
{
};

} // namespace

TEST_P(DiagramScreens, FlowchartFallbackAndPreview)
{
    const bool dark = GetParam();
    // Set before the scene is built, so the items are created in the appearance under test.
    WebScene::setAppearance(dark);
    WebScene scene(cards);
    ASSERT_TRUE(scene.loaded());
    auto *flowchart = scene.window()->property("flowchart").value<QQuickItem *>();
    auto *broken = scene.window()->property("broken").value<QQuickItem *>();
    auto *preview = scene.window()->property("preview").value<QQuickItem *>();
    ASSERT_TRUE(flowchart && broken && preview);

    // The diagram takes its page's height; the broken one shows its source; the page is measured.
    ASSERT_TRUE(testsupport::waitUntil([&] { return flowchart->implicitHeight() != 80; }, 30s));
    EXPECT_GT(flowchart->implicitHeight(), 150);
    ASSERT_TRUE(testsupport::waitUntil([&] { return broken->implicitHeight() != 80; }, 30s));
    // The fallback is a few lines of source text, so it stays well below the height of a drawn
    // flowchart.
    EXPECT_LT(broken->implicitHeight(), 120);
    ASSERT_TRUE(testsupport::waitUntil([&] { return preview->height() != 240; }, 30s));
    // The preview starts at 240 and shrinks to its trimmed content through onHeightReported.
    EXPECT_LT(preview->height(), 200);

    // Every node of the flowchart is drawn, each with its label, before the shot.
    const QList<QObject *> diagramViews = WebScene::webViewsUnder(flowchart);
    ASSERT_EQ(diagramViews.size(), 1);
    // Sorting makes the result independent of the order in which the library emits the nodes.
    const QString nodeLabels = u"Array.from(document.querySelectorAll('svg g.node'))"
                               ".map(n => n.textContent.trim()).sort().join('|')"_s;
    // Declared outside the condition so that a timeout can print the labels last seen.
    QString labels;
    EXPECT_TRUE(testsupport::waitUntil(
        [&] {
            labels = scene.evaluate(diagramViews.constFirst(), nodeLabels).toString();
            return labels == u"Answer|Ask again|Clear?|Question"_s;
        },
        30s))
        << labels.toStdString();

    // Drawn boxes and labels inside the flowchart's card, down to its last row of nodes: the page
    // can reach the window with only its first node painted.
    const auto cardInk = [&](const QImage &shot, int height, qreal from) {
        const QImage card = shot.copy(QRect(12, 12, 480, height));
        const QImage part = card.copy(QRect(0, int(height * from), card.width(), height - int(height * from)));
        return testsupport::inkedPixels(part, card.pixelColor(card.width() / 2, 4));
    };
    // The card is measured with the grab it is judged on: a later layout pass must not move the
    // crop of a picture taken before it.
    int judgedHeight = 0;
    const auto drawnWhole = [&](const QImage &grab) {
        judgedHeight = int(flowchart->height());
        // The second limit looks at the bottom third alone, because the first node by itself could
        // satisfy a count over the whole card.
        return cardInk(grab, judgedHeight, 0) > 500 && cardInk(grab, judgedHeight, 2.0 / 3) > 200;
    };
    const QImage shot = scene.screenshot(dark ? u"diagram-preview-dark"_s : u"diagram-preview-light"_s, drawnWhole);
    ASSERT_FALSE(shot.isNull());
    // Repeats the limits on the returned picture with the height stored by the predicate, not the
    // current one, and prints both heights if they fail.
    EXPECT_GT(cardInk(shot, judgedHeight, 0), 500) << "card height " << judgedHeight << ", now " << flowchart->height();
    EXPECT_GT(cardInk(shot, judgedHeight, 2.0 / 3), 200)
        << "card height " << judgedHeight << ", now " << flowchart->height();
}

// Names the two runs Dark and Light in place of index numbers.
INSTANTIATE_TEST_SUITE_P(Appearance, DiagramScreens, ::testing::Bool(),
                         [](const auto &info) { return info.param ? "Dark" : "Light"; });
