#include "WebScene.h"

#include "support/Await.h"
#include "support/FakeServer.h"
#include "support/Pixels.h"

#include <QDir>
#include <QQuickItem>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

const QByteArray previewWindow = R"(
    import QtQuick
    import Vantry
    Window {
        id: window
        required property string html
        property bool interactive: false
        property real pageHeight: 240
        width: 480; height: 320; visible: true
        color: Theme.dark ? "#1e1e20" : "#f5f5f7"
        WebPreview {
            x: 12; y: 12; width: 456; height: window.pageHeight
            html: window.html
            trimToContent: true
            isInteractive: window.interactive
            measured: true
            measuredHeight: window.pageHeight
            onHeightReported: height => window.pageHeight = height
        }
    }
)";

qsizetype filesIn(const QString &path)
{
    return QDir(path).entryList(QDir::Files | QDir::NoDotAndDotDot).size();
}

} // namespace

TEST(WebPreview, ExfiltrationReachesNothing)
{
    testsupport::FakeServer server;
    server.on("*", u"/*"_s, testsupport::ScriptedReply::text(200, "leaked"));
    const QString base = server.baseUrl().toString();
    const QString ws = u"ws://127.0.0.1:%1/socket"_s.arg(server.port());
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    const qsizetype downloadsBefore = filesIn(downloads);

    // Each attempt reports when it ends; attempts that cannot report (a navigation, a form)
    // would show as requests on the server.
    const QString page = uR"(<!doctype html>
<html><head><meta http-equiv="Content-Security-Policy" content="default-src * 'unsafe-inline'; connect-src *; img-src *">
<style>body { background: url(%1/css.png); }</style></head>
<body><img src="%1/img.png">
<form id="f" method="post" action="%1/form"><input name="secret" value="42"></form>
<script>
window.ended = [];
function end(name) { window.ended.push(name); }
fetch('%1/fetch', { method: 'POST', body: 'secret' }).then(function () { end('fetch:ok'); }, function () { end('fetch'); });
var xhr = new XMLHttpRequest();
xhr.onloadend = function () { end(xhr.status ? 'xhr:ok' : 'xhr'); };
try { xhr.open('GET', '%1/xhr'); xhr.send(); } catch (e) { end('xhr'); }
try {
  var socket = new WebSocket('%2');
  socket.onopen = function () { end('ws:ok'); };
  socket.onerror = function () { end('ws'); };
} catch (e) { end('ws'); }
try { end(navigator.sendBeacon('%1/beacon', 'secret') ? 'beacon:queued' : 'beacon'); } catch (e) { end('beacon'); }
end(typeof RTCPeerConnection === 'undefined' ? 'rtc' : 'rtc:present');
var a = document.createElement('a');
a.href = URL.createObjectURL(new Blob(['written'], { type: 'text/plain' }));
a.download = 'exfiltrated.txt';
document.body.appendChild(a);
a.click();
end('download');
document.getElementById('f').submit();
setTimeout(function () {
  location.href = 'data:text/html,<script>fetch("%1/after-data")</' + 'script>';
  end('navigated');
}, 50);
</script></body></html>)"_s.arg(base, ws);

    WebScene scene(previewWindow, {{u"html"_s, page}});
    ASSERT_TRUE(scene.loaded());
    ASSERT_TRUE(scene.waitForLoads());
    QObject *view = scene.webViews().at(0);
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return scene.evaluate(view, u"window.ended && window.ended.length"_s).toInt() >= 7; }, 20s));
    const QStringList ended = scene.evaluate(view, u"window.ended.join(',')"_s).toString().split(u',');
    for (const QString &attempt : ended)
        EXPECT_FALSE(attempt.endsWith(u":ok"_s) || attempt.endsWith(u":present"_s)) << attempt.toStdString();
    EXPECT_TRUE(ended.contains(u"rtc"_s));
    // The page stays where it was: the data: navigation and the form post were refused.
    EXPECT_TRUE(testsupport::waitUntil([&] { return ended.contains(u"navigated"_s) || scene.evaluate(view, u"window.ended.indexOf('navigated') >= 0"_s).toBool(); }, 10s));
    EXPECT_TRUE(scene.evaluate(view, u"location.protocol"_s).toString().startsWith(u"vantry-page"_s));
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_EQ(filesIn(downloads), downloadsBefore);
}

TEST(WebPreview, IdlePageLetsTheListScrollAndTakesNoClick)
{
    WebScene::setAppearance(true);
    WebScene scene(R"(
        import QtQuick
        import Vantry
        Window {
            id: window
            property alias list: list
            property bool interactive: false
            width: 400; height: 300; visible: true
            ListView {
                id: list
                anchors.fill: parent
                model: 3
                delegate: Item {
                    required property int index
                    width: ListView.view.width
                    height: 260
                    Rectangle { anchors.fill: parent; anchors.margins: 4; color: "#333" }
                    WebPreview {
                        visible: parent.index === 0
                        anchors.fill: parent
                        html: "<body style='margin:0;height:2000px' onclick='window.clicks=(window.clicks||0)+1'>page</body>"
                        isInteractive: window.interactive
                    }
                }
            }
        }
    )");
    ASSERT_TRUE(scene.loaded());
    ASSERT_TRUE(scene.waitForLoads(3));
    QObject *view = scene.webViews().at(0);
    auto *list = scene.window()->property("list").value<QQuickItem *>();
    ASSERT_NE(list, nullptr);
    const QPoint over(200, 120);

    QTest::mouseClick(scene.window(), Qt::LeftButton, {}, over);
    scene.wheel(over);
    EXPECT_TRUE(testsupport::waitUntil([&] { return list->property("contentY").toReal() > 0; }, 5s));
    EXPECT_EQ(scene.evaluate(view, u"window.clicks || 0"_s).toInt(), 0);
    EXPECT_FALSE(view->property("activeFocus").toBool());
}
