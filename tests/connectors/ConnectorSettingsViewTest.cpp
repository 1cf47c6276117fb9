// The connectors sheet drawn offscreen over a registry of the fake server's, each row state in
// both appearances.
#include "window/WindowView.h"

#include "ServerRoute.h"

#include "connectors/ConnectorRegistry.h"
#include "connectors/ConnectorSettingsModel.h"
#include "core/Async.h"
#include "support/FakeServer.h"
#include "support/PageCatcher.h"

#include <QNetworkAccessManager>

using namespace Qt::StringLiterals;
using testsupport::FakeServer;
using testsupport::ScriptedReply;

namespace {
// Builds one connector as a JSON object by plain concatenation. Nothing is escaped, so the
// arguments must hold no quotes or backslashes. The status field stays empty in every record.
QByteArray viewRecord(const char *slug, const char *name, const char *group, bool connected, bool sensitive = false,
                  bool needsOwnCredentials = false)
{
    // JSON needs the bare words true and false, so each bool is turned into bytes before it is
    // joined on.
    const auto flag = [](bool on) { return QByteArray(on ? "true" : "false"); };
    return QByteArray(R"({"slug":")") + slug + R"(","name":")" + name + R"(","group":")" + group
        + R"(","sensitive":)" + flag(sensitive) + R"(,"needsOwnCredentials":)" + flag(needsOwnCredentials)
        + R"(,"connected":)" + flag(connected) + R"(,"status":""})";
}

// Holds one registry over a fake server and puts a sheet on top of it. A test scripts the server,
// calls showSheet, changes state through the model or the registry, then reads the drawn rows back
// with shown and visibleIn. The registry outlives each sheet, so marks set under one appearance
// are still there for the next unless the test clears them.
class ConnectorSettingsViewTest : public WindowViewFixture
{
protected:
    ConnectorSettingsViewTest()
    {
        // Waits pause for a millisecond between looks at the list, so a wait can run out within a
        // test. The token is handed on so that the sleep belongs to the wait that asked for it.
        registry.setPause([](CancellationToken token) { return sleepFor(std::chrono::milliseconds(1), token); });
        // The tools list is the same for every test on this server; the connectors list is left
        // for each test to script.
        server.on("GET", u"/tools"_s, ScriptedReply::json(200, QByteArray(R"({"tools":[]})")));
    }
    // The sheet goes before the model it reads.
    ~ConnectorSettingsViewTest() override { view.reset(); }

    // Replaces the sheet with a new one over the given registry, which is held by reference and
    // must outlive the model. It returns void because ASSERT macros need that.
    void showSheet(ConnectorRegistry &over, AppAppearance appearance)
    {
        // The old sheet has to go first: assigning the new model below destroys the one it still
        // reads.
        view.reset();
        model = std::make_unique<ConnectorSettingsModel>(over, browser.opener);
        // The model is handed over as a plain QObject pointer, so the sheet does not own it and
        // the fixture must keep it alive.
        load(appearance, {{u"model"_s, QVariant::fromValue(static_cast<QObject *>(model.get()))}},
             u"ConnectorSettingsView.qml"_s);
        view->resize(560, 620);
        // The root item takes the window's width only after events have run. Rows measured or
        // clicked earlier could still have the old layout.
        ASSERT_TRUE(testsupport::waitUntil([this] { return view->rootObject()->width() == 560; }));
    }

    // Finds a row by its display name, not its slug, so names must be unique within a scripted
    // list.
    [[nodiscard]] QQuickItem *rowOf(const QString &name) const
    {
        const QList<QQuickItem *> rows = all(u"connectorRow"_s);
        for (QQuickItem *row : rows) {
            if (row->property("name").toString() == name)
                return row;
        }
        // A list view builds only the rows near its viewport, so null can mean that the row is
        // scrolled out of sight. Callers have to allow for it.
        return nullptr;
    }
    // Gives the text of a part only if it is really on show. A missing row, a missing part and a
    // hidden part all give an empty string, so comparing with a non-empty text checks visibility
    // too.
    [[nodiscard]] QString shown(const QString &name, const QString &part) const
    {
        QQuickItem *row = rowOf(name);
        const QList<QQuickItem *> found = row ? under(row, part) : QList<QQuickItem *>{};
        return found.isEmpty() || !found.first()->isVisible() ? QString() : found.first()->property("text").toString();
    }
    // Shoots once every spinner shown has faded in.
    void shootSheet(const QString &name)
    {
        // Hidden spinners and those without a content item count as settled, and with no spinners
        // at all the condition holds at once. If the wait times out the test fails but the picture
        // is still taken.
        EXPECT_TRUE(testsupport::waitUntil([this] {
            const QList<QQuickItem *> spinners = all(u"connectorSpinner"_s) + all(u"connectorsLoading"_s);
            return std::all_of(spinners.cbegin(), spinners.cend(), [](QQuickItem *spinner) {
                auto *drawn = spinner->property("contentItem").value<QQuickItem *>();
                return !spinner->isVisible() || !drawn || drawn->opacity() == 1.0;
            });
        }));
        shoot(name);
    }
    // False also covers a row that is not built. Before expecting false, make sure with rowOf that
    // the row exists, or the check proves nothing.
    [[nodiscard]] bool visibleIn(const QString &name, const QString &part) const
    {
        QQuickItem *row = rowOf(name);
        const QList<QQuickItem *> found = row ? under(row, part) : QList<QQuickItem *>{};
        return !found.isEmpty() && found.first()->isVisible();
    }

    // Declared before the registry, whose initialiser below already asks it for its address.
    FakeServer server;
    QNetworkAccessManager network;
    // The address is copied into the route callback, so the callback does not reach back into the
    // server object.
    ConnectorRegistry registry{network, server.baseUrl().toString(),
                               [base = server.baseUrl().toString()] { return routeTo(base); }};
    // Takes the place of the web browser: it records the pages it is asked to open, and setting
    // opens to false makes opening fail.
    PageCatcher browser;
    // The view belongs to the base class and would by default be destroyed after this member,
    // which is why the destructor resets it by hand.
    std::unique_ptr<ConnectorSettingsModel> model;
};

TEST_F(ConnectorSettingsViewTest, EachRowStateDarkAndLight)
{
    // Nine connectors, of which AWS, Jira and Gmail are connected. Each of the others is there for
    // a row state of its own, and the list is long enough that the test scrolls to reach its end.
    server.on("GET", u"/connectors"_s,
              ScriptedReply::json(200, "{\"connectors\":[" + viewRecord("github", "GitHub", "Developer", false) + ","
                                           + viewRecord("figma", "Figma", "Developer", false) + ","
                                           + viewRecord("stripe", "Stripe", "Money", false, true) + ","
                                           + viewRecord("aws", "AWS", "Money", true, true) + ","
                                           + viewRecord("jira", "Jira", "Work", true, false, true) + ","
                                           + viewRecord("slack", "Slack", "Work", false) + ","
                                           + viewRecord("gmail", "Gmail", "Work", true) + ","
                                           + viewRecord("notion", "Notion", "Work", false) + ","
                                           + viewRecord("linear", "Linear", "Work", false) + "]}"));
    // A request that gets no answer keeps Figma's row busy for as long as the sheet is shown.
    server.on("POST", u"/connectors/figma/connect"_s, ScriptedReply::hang());
    server.on("POST", u"/connectors/gmail/connect"_s,
              ScriptedReply::json(503, QByteArray(R"({"error":{"message":"Gmail's sign-in is down for maintenance. Try again in a few minutes."}})")));
    // Used only when Connect is clicked further down.
    server.on("POST", u"/connectors/github/connect"_s,
              ScriptedReply::json(200, QByteArray(R"({"redirectUrl":"https://github.example.com/sign-in"})")));

    for (const auto appearance : {AppAppearance::Dark, AppAppearance::Light}) {
        const QString scheme = appearance == AppAppearance::Dark ? u"dark"_s : u"light"_s;
        SCOPED_TRACE(scheme.toStdString());
        showSheet(registry, appearance);
        // On the second pass the registry may still hold the first pass's list, so a drawn row
        // alone does not show that loading is over.
        ASSERT_TRUE(testsupport::waitUntil([this] { return rowOf(u"GitHub"_s) && !registry.isLoading(); }));
        // The sheet's own state: a request running, a failure beside Disconnect; the registry's
        // mark: a sign-in under way.
        model->connect(u"figma"_s);
        model->connect(u"gmail"_s);
        // Gmail's failure arrives with the server's reply, so the row can be checked only after it
        // is in the model.
        ASSERT_TRUE(testsupport::waitUntil([this] { return model->failure(u"gmail"_s).has_value(); }));
        registry.beginSignIn(u"slack"_s);

        EXPECT_EQ(item(u"connectedTitle"_s)->property("text").toString(), u"3 connected"_s);
        EXPECT_EQ(shown(u"GitHub"_s, u"connectorStatus"_s), u"Not connected"_s);
        EXPECT_TRUE(visibleIn(u"GitHub"_s, u"connectButton"_s));
        EXPECT_TRUE(visibleIn(u"Figma"_s, u"connectorSpinner"_s));
        // For a sensitive connector that is not connected the warning takes the place of "Not
        // connected". AWS, sensitive but connected, shows "Connected" and keeps only the badge.
        EXPECT_EQ(shown(u"Stripe"_s, u"connectorStatus"_s), u"Money or infrastructure — every action will ask you first."_s);
        EXPECT_TRUE(visibleIn(u"Stripe"_s, u"sensitiveBadge"_s));
        EXPECT_EQ(shown(u"AWS"_s, u"connectorStatus"_s), u"Connected"_s);
        EXPECT_TRUE(visibleIn(u"AWS"_s, u"sensitiveBadge"_s));
        EXPECT_TRUE(visibleIn(u"AWS"_s, u"disconnectButton"_s));
        EXPECT_EQ(shown(u"Jira"_s, u"needsSetup"_s), u"Needs setup"_s);
        EXPECT_EQ(shown(u"Slack"_s, u"connectorStatus"_s), u"Waiting for you to finish signing in…"_s);
        EXPECT_TRUE(visibleIn(u"Slack"_s, u"connectorSpinner"_s));
        // The failed request's message replaces "Connected" in the status, while the link itself
        // still stands and can be removed.
        EXPECT_EQ(shown(u"Gmail"_s, u"connectorStatus"_s),
                  u"Gmail's sign-in is down for maintenance. Try again in a few minutes."_s);
        EXPECT_TRUE(visibleIn(u"Gmail"_s, u"disconnectButton"_s));
        shootSheet(u"connectors-rows-"_s + scheme);

        // The wait for Notion runs out; Linear's sign-in comes back failed.
        registry.waitForConnection(u"notion"_s);
        // The scripted list never shows Notion as connected, so the wait uses up its looks and
        // leaves the not-yet mark.
        ASSERT_TRUE(testsupport::waitUntil([this] { return registry.notYetConnected() == u"notion"_s; }));
        // This return is for a connector other than the marked one. The checks below expect both
        // rows to keep their own message.
        registry.handleReturn(QUrl(u"vantry://connected?app=linear&status=failed"_s));
        // The method belongs to the QML list view, so it is called by name. Scrolling is what gets
        // the last rows built.
        QMetaObject::invokeMethod(item(u"connectorList"_s), "positionViewAtEnd");
        ASSERT_TRUE(testsupport::waitUntil([this] { return rowOf(u"Linear"_s) != nullptr; }));
        EXPECT_EQ(shown(u"Notion"_s, u"connectorStatus"_s), u"Not connected yet. Finished signing in? Press Check again."_s);
        EXPECT_TRUE(visibleIn(u"Notion"_s, u"checkAgainButton"_s));
        EXPECT_TRUE(visibleIn(u"Notion"_s, u"connectButton"_s));
        EXPECT_EQ(shown(u"Linear"_s, u"connectorStatus"_s), u"The sign-in did not finish. Press Connect to try again."_s);
        EXPECT_TRUE(visibleIn(u"Linear"_s, u"connectButton"_s));
        // Checking again makes sense after a wait that ran out, not after a sign-in reported as
        // failed.
        EXPECT_FALSE(visibleIn(u"Linear"_s, u"checkAgainButton"_s));
        shootSheet(u"connectors-rows-end-"_s + scheme);

        // Connect pressed in the sheet opens the page and the row waits.
        QMetaObject::invokeMethod(item(u"connectorList"_s), "positionViewAtBeginning");
        // The button must exist before first() is called on the search result below, which needs a
        // non-empty list.
        ASSERT_TRUE(testsupport::waitUntil([this] { return visibleIn(u"GitHub"_s, u"connectButton"_s); }));
        // Pages opened under the first appearance are still recorded, so the test looks for one
        // more instead of a fixed count.
        const qsizetype opened = browser.opened.size();
        QQuickItem *connect = under(rowOf(u"GitHub"_s), u"connectButton"_s).first();
        // The click takes window coordinates, so the button's centre is mapped out of its own
        // coordinates first.
        QTest::mouseClick(view.get(), Qt::LeftButton, {},
                          connect->mapToScene(QPointF(connect->width() / 2, connect->height() / 2)).toPoint());
        ASSERT_TRUE(testsupport::waitUntil([this, opened] { return browser.opened.size() == opened + 1; }));
        EXPECT_EQ(browser.opened.constLast(), QUrl(u"https://github.example.com/sign-in"_s));
        EXPECT_EQ(shown(u"GitHub"_s, u"connectorStatus"_s), u"Waiting for you to finish signing in…"_s);

        // With no browser to open the page the row stops waiting and says so.
        registry.stopWaiting();
        browser.opens = false;
        ASSERT_TRUE(testsupport::waitUntil([this] { return visibleIn(u"GitHub"_s, u"connectButton"_s); }));
        // Looked up afresh, because the row's items may have been replaced since the first click.
        connect = under(rowOf(u"GitHub"_s), u"connectButton"_s).first();
        QTest::mouseClick(view.get(), Qt::LeftButton, {},
                          connect->mapToScene(QPointF(connect->width() / 2, connect->height() / 2)).toPoint());
        ASSERT_TRUE(testsupport::waitUntil([this] {
            return shown(u"GitHub"_s, u"connectorStatus"_s) == u"The sign-in page could not be opened in a web browser."_s;
        }));
        // A page that never opened must not leave the registry waiting for a sign-in that cannot
        // finish.
        EXPECT_TRUE(registry.awaiting().isEmpty());
        EXPECT_TRUE(visibleIn(u"GitHub"_s, u"connectButton"_s));
        shootSheet(u"connectors-no-browser-"_s + scheme);
        browser.opens = true;
        // A sign-in started and ended clears every mark for the next appearance.
        registry.beginSignIn(u"github"_s);
        registry.stopWaiting();
    }
}

// Shows the sheet over four registries in turn: no server, a server with an empty list, one that
// never answers and one that fails. Each must give its own reason for having no rows.
TEST_F(ConnectorSettingsViewTest, TheEmptySheetSaysWhy)
{
    server.on("GET", u"/connectors"_s,
              ScriptedReply::json(500, QByteArray(R"({"error":{"message":"The connector service is down."}})")));
    // Each local server is declared before its registry, so the registry is destroyed first.
    FakeServer stalled;
    stalled.on("GET", u"/connectors"_s, ScriptedReply::hang());
    ConnectorRegistry loading(network, stalled.baseUrl().toString(),
                              [base = stalled.baseUrl().toString()] { return routeTo(base); });
    // An empty address is how a registry is told that there is no server.
    ConnectorRegistry serverless(network, QString(), [] { return routeTo(QString()); });
    FakeServer listsNone;
    listsNone.on("GET", u"/connectors"_s, ScriptedReply::json(200, QByteArray(R"({"connectors":[]})")));
    listsNone.on("GET", u"/tools"_s, ScriptedReply::json(200, QByteArray(R"({"tools":[]})")));
    ConnectorRegistry offering(network, listsNone.baseUrl().toString(),
                               [base = listsNone.baseUrl().toString()] { return routeTo(base); });
    for (const auto appearance : {AppAppearance::Dark, AppAppearance::Light}) {
        const QString scheme = appearance == AppAppearance::Dark ? u"dark"_s : u"light"_s;
        SCOPED_TRACE(scheme.toStdString());
        showSheet(serverless, appearance);
        EXPECT_FALSE(item(u"connectorList"_s)->isVisible());
        EXPECT_EQ(item(u"connectorsEmptyText"_s)->property("text").toString(),
                  u"This build talks to OpenRouter directly. Connectors need the Vantry server."_s);
        shootSheet(u"connectors-empty-"_s + scheme);

        // A server that lists none says so, not that there is no server.
        showSheet(offering, appearance);
        ASSERT_TRUE(testsupport::waitUntil([&offering] { return !offering.isLoading(); }));
        EXPECT_EQ(item(u"connectorsEmptyText"_s)->property("text").toString(),
                  u"The Vantry server offers no connectors yet."_s);
        shootSheet(u"connectors-none-offered-"_s + scheme);

        // While the first list loads only the spinner shows.
        showSheet(loading, appearance);
        // Showing the sheet is enough to start the load, and the unanswered request keeps it in
        // that state for the picture.
        ASSERT_TRUE(loading.isLoading());
        EXPECT_TRUE(item(u"connectorsLoading"_s)->isVisible());
        EXPECT_FALSE(item(u"connectorsEmptyText"_s)->isVisible());
        shootSheet(u"connectors-loading-"_s + scheme);

        // A failed list shows its reason in the empty state.
        showSheet(registry, appearance);
        // The error from the first pass can still be set while the second pass loads, so both
        // conditions are needed.
        ASSERT_TRUE(testsupport::waitUntil([this] { return registry.lastError().has_value() && !registry.isLoading(); }));
        EXPECT_EQ(item(u"connectorsEmptyText"_s)->property("text").toString(), u"The connector service is down."_s);
        shootSheet(u"connectors-failed-"_s + scheme);
    }
    // The model now reads the fixture's registry, and the sheet is dropped before the local
    // registries go out of scope.
    view.reset();
}
} // namespace
