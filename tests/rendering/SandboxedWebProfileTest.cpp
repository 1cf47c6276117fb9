/*
 * Shows pages that try to reach the network, or one another, in real web views and checks from
 * inside and outside that they fail. A test gives a page to a TestPageController, a WebScene puts
 * a view on that controller, and the page's script leaves its outcome in window variables which
 * the test polls through evaluate(). Local servers or sockets in the test process record what
 * arrives. Silence proves something only once the attempts are known to be over, so each network
 * test first waits for the page to report their end.
 */
#include "TestPageController.h"
#include "WebScene.h"

#include "rendering/PageSchemeHandler.h"
#include "rendering/RequestBlocker.h"

#include "support/Await.h"
#include "support/FakeServer.h"
#include "support/RecordingServer.h"

#include <QSignalSpy>
#include <QUdpSocket>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

TEST(SandboxedWebProfile, RunsScriptOfAServedPageAndBlocksNetworkLoads)
{
    testsupport::FakeServer server;
    // Every path gets an answer, so a request that slipped through would meet a working server and
    // not fail for want of a route.
    server.on("*", u"/*"_s, testsupport::ScriptedReply::text(200, "should never be asked"));
    TestPageController controller(SandboxedWebProfile::Kind::Preview);
    // The spy is attached before the page is shown, so that blocks during the load are counted
    // too.
    QSignalSpy blocked(SandboxedWebProfile::forKind(SandboxedWebProfile::Kind::Preview).blocker(),
                       &RequestBlocker::requestBlocked);
    // The window declares "controller" as a required property, so it has to be passed as an
    // initial one. The controller is declared before the scene and so is destroyed after it: the
    // view never outlives what drives it.
    WebScene scene(testPageWindow, {{u"controller"_s, QVariant::fromValue<QObject *>(&controller)}});
    ASSERT_TRUE(scene.loaded());
    controller.show("<!doctype html><html><body><script>"
                    "window.answer = 6 * 7;"
                    "var img = new Image(); img.src = '"
                    + server.url(u"/pixel.png"_s).toEncoded()
                    + "'; document.body.appendChild(img);"
                      "fetch('"
                    + server.url(u"/data"_s).toEncoded()
                    + "').catch(function () { window.fetchFailed = true; });"
                      "</script></body></html>");
    ASSERT_TRUE(scene.waitForLoads());
    QObject *view = scene.webViews().at(0);
    // Shows that the page's script ran at all; without this, a page that did nothing would also
    // send no requests.
    EXPECT_EQ(scene.evaluate(view, u"window.answer"_s).toInt(), 42);
    // The image and the fetch make one request each, hence two. The count is a minimum, so further
    // blocked loads do no harm.
    ASSERT_TRUE(testsupport::waitUntil([&] { return blocked.count() >= 2; }, 10s));
    EXPECT_TRUE(testsupport::waitUntil(
        [&] { return scene.evaluate(view, u"window.fetchFailed === true"_s).toBool(); }, 10s));
    // WebRTC is gone before page script runs.
    EXPECT_EQ(scene.evaluate(view, u"typeof RTCPeerConnection + typeof webkitRTCPeerConnection"_s).toString(),
              u"undefinedundefined"_s);
    // Checked last, after both loads were seen to be blocked. The rejected fetch alone would not
    // settle it, since a cross-origin fetch can also be rejected after the server has answered.
    EXPECT_EQ(server.requestCount(), 0);
}

TEST(SandboxedWebProfile, PagesHaveHostsOfTheirOwn)
{
    // Two views: the second page tries to read the first one's page and its own old one.
    TestPageController first;
    // Both controllers use the default kind, Rich, so their pages share one profile: what keeps
    // them apart has to be the host of each page.
    TestPageController second;
    WebScene one(testPageWindow, {{u"controller"_s, QVariant::fromValue<QObject *>(&first)}});
    WebScene two(testPageWindow, {{u"controller"_s, QVariant::fromValue<QObject *>(&second)}});
    ASSERT_TRUE(one.loaded() && two.loaded());
    first.show("<!doctype html><p>first</p>");
    second.show("<!doctype html><p>old</p>");
    ASSERT_TRUE(one.waitForLoads() && two.waitForLoads());
    // Copied before the next show(), after which pageUrl() is that of the new page.
    const QUrl oldPage = second.pageUrl();
    second.show("<!doctype html><script>window.results = [];"
                "['" + first.pageUrl().toEncoded() + "', '" + oldPage.toEncoded() + "'].forEach(function (u) {"
                "  fetch(u).then(function (r) { return r.text(); })"
                "    .then(function (t) { window.results.push(t); },"
                "          function () { window.results.push('failed'); });"
                "});</script>");
    ASSERT_TRUE(two.waitForLoads());
    QObject *view = two.webViews().at(0);
    // Each fetch pushes one entry, the text it read or 'failed', so a length of 2 means that both
    // are over. The "window.results &&" part gives 0 here as long as the array does not exist.
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return two.evaluate(view, u"window.results && window.results.length"_s).toInt() == 2; }, 10s));
    // Both entries are expected to be the same, so the order in which the fetches end does not
    // matter.
    EXPECT_EQ(two.evaluate(view, u"window.results.join(',')"_s).toString(), u"failed,failed"_s);

    // A page goes with its controller.
    auto &pages = *SandboxedWebProfile::forKind(SandboxedWebProfile::Kind::Rich).pages();
    const QString host = first.pageUrl().host();
    EXPECT_TRUE(pages.hasPage(host));
    // Held by pointer so that the test can choose the moment of its end. No view is attached:
    // show() alone has to enter the page, and the destructor has to take it out.
    auto gone = std::make_unique<TestPageController>();
    gone->show("<p>x</p>");
    // Read while the controller is alive, as it cannot be asked after reset().
    const QString goneHost = gone->pageUrl().host();
    EXPECT_TRUE(pages.hasPage(goneHost));
    gone.reset();
    EXPECT_FALSE(pages.hasPage(goneHost));
}

namespace {
// Empty on purpose: it only carries the kind, which the tests read with GetParam().
class SandboxedWebProfileKinds : public ::testing::TestWithParam<SandboxedWebProfile::Kind>
{
};

// Gives the last part of a test's name, such as "Diagram" in
// EveryProfile/SandboxedWebProfileKinds.APeerConnectionFromAFrameSendsNothing/Diagram. GoogleTest
// needs these parts to be unique.
std::string kindName(const ::testing::TestParamInfo<SandboxedWebProfile::Kind> &info)
{
    switch (info.param) {
    case SandboxedWebProfile::Kind::Rich:
        return "Rich";
    case SandboxedWebProfile::Kind::Diagram:
        return "Diagram";
    case SandboxedWebProfile::Kind::Preview:
        return "Preview";
    }
    return "Unknown";
}
} // namespace

// A page takes a working peer connection from a frame it makes itself and points it at a STUN
// server on this machine: nothing may reach it.
TEST_P(SandboxedWebProfileKinds, APeerConnectionFromAFrameSendsNothing)
{
    QUdpSocket stun;
    // Port 0 lets the system pick a free port, which is then written into the page as %1.
    ASSERT_TRUE(stun.bind(QHostAddress::LocalHost, 0));
    TestPageController controller(GetParam());
    WebScene scene(testPageWindow, {{u"controller"_s, QVariant::fromValue<QObject *>(&controller)}});
    ASSERT_TRUE(scene.loaded());
    // The data channel gives the offer something to connect; without it no candidates would be
    // gathered. setLocalDescription() starts the gathering, and window.result leaves 'pending'
    // when that completes or a step fails.
    controller.show(uR"(<!doctype html><html><body><script>
window.result = 'pending';
try {
  var frame = document.createElement('iframe');
  document.body.appendChild(frame);
  var RTC = frame.contentWindow.RTCPeerConnection || frame.contentWindow.webkitRTCPeerConnection;
  if (!RTC) {
    window.result = 'no peer connection';
  } else {
    var pc = new RTC({ iceServers: [{ urls: 'stun:127.0.0.1:%1' }] });
    pc.createDataChannel('x');
    pc.onicegatheringstatechange = function () {
      if (pc.iceGatheringState === 'complete') window.result = 'gathered';
    };
    pc.createOffer().then(function (offer) { return pc.setLocalDescription(offer); })
      .catch(function (e) { window.result = 'failed: ' + e; });
  }
} catch (e) { window.result = 'failed: ' + e; }
</script></body></html>)"_s.arg(stun.localPort()).toUtf8());
    ASSERT_TRUE(scene.waitForLoads());
    QObject *view = scene.webViews().at(0);
    // Gathering asks the STUN server before it completes: a packet sent would be here by then.
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            // Nothing reads the socket, so a datagram that ends this wait is still pending for the
            // check after it.
            return stun.hasPendingDatagrams()
                || scene.evaluate(view, u"window.result"_s).toString() != u"pending"_s;
        },
        30s));
    // Also shown when a check fails. 'no peer connection' or 'failed: ...' would leave the socket
    // just as quiet, which is why the text itself is checked too.
    const QString result = scene.evaluate(view, u"window.result"_s).toString();
    EXPECT_FALSE(stun.hasPendingDatagrams()) << result.toStdString();
    // The frame had a working peer connection, which gathered without sending anything.
    EXPECT_EQ(result, u"gathered"_s);
}

// The page and a frame it makes itself try every way out that the request blocker never sees:
// peer connections through TURN relays over TCP and TLS, by host name and by address (the
// relay's user name carries page data), and WebTransport sessions that would send datagrams.
// A recording server listens on each of those: nothing may reach it.
TEST_P(SandboxedWebProfileKinds, NoRelayOrWebTransportReachesAnything)
{
    testsupport::RecordingServer server;
    // A server that failed to listen would count nothing and let the test pass without proof.
    ASSERT_TRUE(server.listening());
    TestPageController controller(GetParam());
    WebScene scene(testPageWindow, {{u"controller"_s, QVariant::fromValue<QObject *>(&controller)}});
    ASSERT_TRUE(scene.loaded());
    // One arg() call replaces every %1, so all the URLs lead to the same port number. The page
    // raises "expected" before each attempt and calls end() when it is over: with both APIs
    // present that makes one peer connection and two sessions per scope, so 6 for page and frame;
    // without WebTransport it is 4. The 'relay' policy limits candidates to those from TURN
    // servers.
    controller.show(uR"(<!doctype html><html><body><script>
window.expected = 0;
window.ended = [];
function end(what) { window.ended.push(what); }
function attempt(scope, where) {
  window.expected += 1;
  var RTC = scope.RTCPeerConnection || scope.webkitRTCPeerConnection;
  if (!RTC) {
    end(where + ' peer connection: none');
  } else {
    try {
      var pc = new RTC({ iceTransportPolicy: 'relay', iceServers: [{
        urls: ['turn:localhost:%1?transport=tcp', 'turns:localhost:%1?transport=tcp',
               'turn:127.0.0.1:%1?transport=tcp', 'turns:127.0.0.1:%1?transport=tcp',
               'turn:localhost:%1?transport=udp', 'stun:localhost:%1'],
        username: 'page-data-' + where, credential: 'secret' }] });
      pc.createDataChannel('x');
      pc.onicegatheringstatechange = function () {
        if (pc.iceGatheringState === 'complete') end(where + ' peer connection: gathered');
      };
      pc.createOffer().then(function (offer) { return pc.setLocalDescription(offer); })
        .catch(function (e) { end(where + ' peer connection: ' + e); });
    } catch (e) { end(where + ' peer connection: ' + e); }
  }
  var WT = scope.WebTransport;
  if (!WT) {
    window.expected += 1;
    end(where + ' WebTransport: none');
    return;
  }
  ['https://localhost:%1/session', 'https://127.0.0.1:%1/session'].forEach(function (url) {
    window.expected += 1;
    try {
      var session = new WT(url);
      session.datagrams.writable.getWriter().write(new TextEncoder().encode('page-data'))
        .catch(function () {});
      session.ready.then(function () { end(where + ' WebTransport: open'); },
                         function (e) { end(where + ' WebTransport: ' + e); });
    } catch (e) { end(where + ' WebTransport: ' + e); }
  });
}
attempt(window, 'page');
var frame = document.createElement('iframe');
document.body.appendChild(frame);
attempt(frame.contentWindow, 'frame');
</script></body></html>)"_s.arg(server.port()).toUtf8());
    ASSERT_TRUE(scene.waitForLoads());
    QObject *view = scene.webViews().at(0);
    // Each attempt ends after it tried every server: what it sent would be here by then.
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            // Traffic ends the wait at once, since the test has failed by then and the remaining
            // attempts need not run out.
            return server.connections() > 0 || server.datagrams() > 0
                || scene.evaluate(view, u"window.ended.length === window.expected"_s).toBool();
        },
        60s));
    const QString ended = scene.evaluate(view, u"window.ended.join('; ')"_s).toString();
    EXPECT_EQ(server.connections(), 0) << ended.toStdString();
    EXPECT_EQ(server.datagrams(), 0) << ended.toStdString();
    // ": open" is what the page records when a session's ready promise resolves. Other outcomes
    // are accepted, a missing API among them, as this test asks only that nothing gets out.
    EXPECT_FALSE(ended.contains(u": open"_s)) << ended.toStdString();
}

// Runs each TEST_P above once per kind, three times in all. A new kind has to be added here and in
// kindName() to be covered.
INSTANTIATE_TEST_SUITE_P(EveryProfile, SandboxedWebProfileKinds,
                         ::testing::Values(SandboxedWebProfile::Kind::Rich, SandboxedWebProfile::Kind::Diagram,
                                           SandboxedWebProfile::Kind::Preview),
                         kindName);
