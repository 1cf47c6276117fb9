#include "WebScene.h"

#include "rendering/EngineSwitches.h"
#include "rendering/WebViewController.h"

#include "support/Await.h"
#include "support/ProcessTree.h"

#include <QQuickItem>
#include <QMultiHash>
#include <QSet>

#include <gtest/gtest.h>

#include <csignal>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {
const QByteArray poolReplyWindow = R"(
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
    WebScene scene(poolReplyWindow, {{u"raw"_s, raw}});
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

// A reply of many rich blocks and diagrams and a few previews: each preview runs in a renderer
// of its own, shared with no other page, while the pages of our own script share a few.
TEST(RendererPool, EachPreviewHasARendererOfItsOwn)
{
    QString raw;
    for (int i = 0; i < 3; ++i)
        raw += u"```html\n<p>preview-%1</p>\n```\n\n"_s.arg(i);
    for (int i = 0; i < 12; ++i)
        raw += u"| block | %1 |\n|---|---|\n| $x^%1$ | rich-%1 |\n\n"_s.arg(i);
    for (int i = 0; i < 2; ++i)
        raw += u"```mermaid\ngraph TD; Diagram%1-->B\n```\n\n"_s.arg(i);
    WebScene scene(poolReplyWindow, {{u"raw"_s, raw}});
    ASSERT_TRUE(scene.loaded());
    ASSERT_TRUE(scene.waitForLoads(17));

    QMultiHash<qint64, QString> pages;
    const auto hosts = scene.items("WebViewHost"_L1);
    for (QQuickItem *host : hosts) {
        auto *controller = host->property("controller").value<WebViewController *>();
        auto *view = host->property("view").value<QQuickItem *>();
        ASSERT_NE(controller, nullptr);
        ASSERT_NE(view, nullptr);
        const qint64 pid = view->property("renderProcessPid").toLongLong();
        EXPECT_GT(pid, 0);
        pages.insert(pid, controller->inherits("PreviewController") ? u"preview"_s : u"own"_s);
    }
    ASSERT_EQ(pages.size(), 17);
    int previewRenderers = 0;
    int ownRenderers = 0;
    const QList<qint64> pids = pages.uniqueKeys();
    for (const qint64 pid : pids) {
        const QStringList kinds = pages.values(pid);
        if (kinds.contains(u"preview"_s)) {
            ++previewRenderers;
            EXPECT_EQ(kinds.size(), 1) << "a preview's renderer " << pid << " holds " << kinds.size() << " pages";
        } else {
            ++ownRenderers;
        }
    }
    EXPECT_EQ(previewRenderers, 3);
    EXPECT_LE(ownRenderers, EngineSwitches::rendererPoolSize);
    std::printf("[pool] 3 previews in %d renderers, 14 rich and diagram pages in %d\n", previewRenderers, ownRenderers);
}

namespace {

// One page of each kind, each drawing a word of its own.
const QString pagesOfEveryKind = u"| rich | page |\n|---|---|\n| drawn-rich | 2 |\n\n"
                          "```mermaid\ngraph TD; DrawnDiagram-->B\n```\n\n"
                          "```html\n<p>drawn-preview</p>\n```\n"_s;

QString wordOf(const WebViewController *controller)
{
    if (controller->inherits("RichReplyController"))
        return u"drawn-rich"_s;
    if (controller->inherits("DiagramController"))
        return u"DrawnDiagram"_s;
    return u"drawn-preview"_s;
}

// A page's controller, its view and what stands in for it while its renderer is gone.
struct Page {
    WebViewController *controller = nullptr;
    QObject *view = nullptr;
    QQuickItem *source = nullptr;
    QString word;
};

QList<Page> pagesOf(const WebScene &scene)
{
    QList<Page> pages;
    const auto hosts = scene.items("WebViewHost"_L1);
    for (QQuickItem *host : hosts) {
        Page page;
        page.controller = host->property("controller").value<WebViewController *>();
        if (!page.controller)
            continue;
        page.word = wordOf(page.controller);
        page.view = host->property("view").value<QQuickItem *>();
        // The owner of the host holds the stand-in: the reply view, the diagram card, the preview.
        for (QQuickItem *owner = host->parentItem(); owner && !page.source; owner = owner->parentItem()) {
            const auto stands = WebScene::itemsUnder(owner, "SourceFallback"_L1);
            if (!stands.isEmpty())
                page.source = stands.constFirst();
            else if (auto *text = owner->findChild<QQuickItem *>(u"pageSource"_s))
                page.source = text;
        }
        pages.append(page);
    }
    return pages;
}

bool drawn(WebScene &scene, const Page &page)
{
    return scene.evaluate(page.view, u"document.body ? document.body.innerText : ''"_s).toString().contains(page.word);
}

} // namespace

// Every renderer of a reply's pages is killed: each page shows its source in its place, loads
// again in a new renderer and draws. Killed once more, it keeps showing its source.
TEST(RendererPool, PagesOfAKilledRendererShowTheirSourceThenDrawAgain)
{
    WebScene scene(poolReplyWindow, {{u"raw"_s, pagesOfEveryKind}});
    ASSERT_TRUE(scene.loaded());
    ASSERT_TRUE(scene.waitForLoads(3));
    QList<Page> pages = pagesOf(scene);
    ASSERT_EQ(pages.size(), 3);
    for (const Page &page : std::as_const(pages))
        ASSERT_NE(page.source, nullptr) << page.word.toStdString();
    for (const Page &page : std::as_const(pages))
        ASSERT_TRUE(testsupport::waitUntil([&] { return drawn(scene, page); }, 60s)) << page.word.toStdString();

    const auto killAll = [&] {
        QSet<qint64> pids;
        for (const Page &page : std::as_const(pages))
            pids.insert(page.view->property("renderProcessPid").toLongLong());
        for (const qint64 pid : std::as_const(pids)) {
            EXPECT_GT(pid, 0);
            ::kill(pid_t(pid), SIGKILL);
        }
        return pids;
    };

    // The moment each page's renderer is gone, its source stands in its place.
    QList<bool> ended(pages.size(), false);
    QList<bool> sourceShown(pages.size(), false);
    for (qsizetype i = 0; i < pages.size(); ++i) {
        QObject::connect(pages[i].controller, &WebViewController::terminatedChanged, &scene.engine(), [&, i] {
            if (!pages[i].controller->terminated())
                return;
            ended[i] = true;
            sourceShown[i] = pages[i].source->isVisible();
        });
    }
    QList<QUrl> before;
    for (const Page &page : std::as_const(pages))
        before.append(page.controller->pageUrl());
    const QSet<qint64> killed = killAll();
    for (qsizetype i = 0; i < pages.size(); ++i) {
        const Page &page = pages.at(i);
        SCOPED_TRACE(page.word.toStdString());
        ASSERT_TRUE(testsupport::waitUntil([&] { return ended.at(i); }, 30s));
        EXPECT_TRUE(sourceShown.at(i));
        // It loads again, in a new renderer, and draws.
        EXPECT_NE(page.controller->pageUrl(), before.at(i));
        ASSERT_TRUE(testsupport::waitUntil([&] { return !page.controller->terminated() && drawn(scene, page); }, 60s));
        EXPECT_FALSE(page.source->isVisible());
        EXPECT_FALSE(killed.contains(page.view->property("renderProcessPid").toLongLong()));
    }

    // Once more: the pages keep showing their source and load nothing.
    ended.fill(false);
    before.clear();
    for (const Page &page : std::as_const(pages))
        before.append(page.controller->pageUrl());
    (void)killAll();
    for (qsizetype i = 0; i < pages.size(); ++i) {
        SCOPED_TRACE(pages.at(i).word.toStdString());
        ASSERT_TRUE(testsupport::waitUntil([&] { return ended.at(i); }, 30s));
        EXPECT_EQ(pages.at(i).controller->pageUrl(), before.at(i));
        EXPECT_TRUE(pages.at(i).controller->terminated());
        EXPECT_TRUE(pages.at(i).source->isVisible());
    }
    (void)scene.screenshot(u"renderers-gone"_s);
}
