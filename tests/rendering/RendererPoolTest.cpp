#include "WebScene.h"

#include "rendering/EngineSwitches.h"

#include "support/Await.h"
#include "support/ProcessTree.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {
const QByteArray replyWindow = R"(
    import QtQuick
    import Vantry
    Window {
        id: window
        required property string raw
        width: 620; height: 900; visible: true
        Flickable {
            anchors.fill: parent
            contentHeight: reply.height
            MarkdownText {
                id: reply
                width: 600
                raw: window.raw
            }
        }
    }
)";
} // namespace

// A reply of 40 rich blocks, each a web view of its own: their pages share a few renderer
// processes, and each page still cannot read another's.
TEST(RendererPool, FortyRichBlocksShareAFewRenderersAndStayApart)
{
    QString raw;
    for (int i = 0; i < 40; ++i)
        raw += u"| block | %1 |\n|---|---|\n| $x^%1$ | secret-%1 |\n\n"_s.arg(i);
    WebScene scene(replyWindow, {{u"raw"_s, raw}});
    ASSERT_TRUE(scene.loaded());
    ASSERT_TRUE(scene.waitForLoads(40));
    const QList<QObject *> views = scene.webViews();
    ASSERT_EQ(views.size(), 40);

    const testsupport::ProcessTree tree = testsupport::processTree();
    EXPECT_GE(tree.renderers, 1);
    EXPECT_LE(tree.renderers, EngineSwitches::rendererPoolSize);

    // The last page's text is there, and the first page can neither see it nor fetch it.
    QObject *first = views.constFirst();
    QObject *last = views.constLast();
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return scene.evaluate(last, u"document.body.innerText"_s).toString().contains(u"secret-39"_s); }, 20s));
    EXPECT_FALSE(scene.evaluate(first, u"document.body.innerText"_s).toString().contains(u"secret-39"_s));
    const QString origin = u"location.origin"_s;
    EXPECT_NE(scene.evaluate(first, origin).toString(), scene.evaluate(last, origin).toString());
    const QString lastPage = last->property("url").toUrl().toString();
    ASSERT_FALSE(lastPage.isEmpty());
    (void)scene.evaluate(first, u"window.__read = undefined; fetch('%1').then(r => r.text())"
                                u".then(t => { window.__read = t; }, () => { window.__read = 'failed'; }); 0"_s
                                    .arg(lastPage));
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return scene.evaluate(first, u"typeof window.__read === 'string'"_s).toBool(); }, 10s));
    EXPECT_EQ(scene.evaluate(first, u"window.__read"_s).toString(), u"failed"_s);
}
