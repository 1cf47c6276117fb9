// The rows of the connectors sheet: the line and control of each state, and what Connect,
// Disconnect and Check again do, against the fake server with the browser captured.
#include "connectors/ConnectorSettingsModel.h"

#include "ServerRoute.h"

#include "connectors/ConnectorRegistry.h"
#include "core/Async.h"
#include "support/Await.h"
#include "support/FakeServer.h"
#include "support/PageCatcher.h"

#include <QAbstractItemModelTester>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;
using testsupport::FakeServer;
using testsupport::ScriptedReply;
using Tone = ConnectorSettingsModel::Tone;
using Control = ConnectorSettingsModel::Control;
using Marks = ConnectorSettingsModel::Marks;

namespace {
// Builds the connector for the table tests. Its slug is "app", and a mark applies to it only if it
// holds that same slug.
Connector app(bool connected = false, bool sensitive = false, bool needsOwnCredentials = false)
{
    return Connector{u"app"_s, u"App"_s, u"Work"_s, sensitive, needsOwnCredentials, connected, u""_s};
}

TEST(ConnectorSettingsModel, StatusLineIsTheFirstThatHolds)
{
    const QString failed = u"The sign-in did not finish. Press Connect to try again."_s;
    const QString notYet = u"Not connected yet. Finished signing in? Press Check again."_s;
    // A failure is optional because an empty text and no failure differ: the empty one still takes
    // the failure line.
    struct Row {
        const char *name;
        Connector connector;
        Marks marks;
        std::optional<QString> failure;
        ConnectorSettingsModel::StatusLine expected;
    };
    // Rows often set several conditions at once to fix which one wins. The marks are, in order,
    // the awaited slug, the one not yet connected, the one whose sign-in failed and the one whose
    // page no browser opened. The fifth row sets the last three together and expects the browser's
    // line. Needing credentials outranks being connected, and being connected outranks being
    // sensitive.
    const Row rows[] = {
        {"a failure outranks everything", app(true), {u"app"_s, {}, {}}, u"It broke."_s,
         {u"It broke."_s, Tone::Failure, true}},
        {"an empty failure is still one", app(), {}, u""_s, {u""_s, Tone::Failure, true}},
        {"awaited", app(), {u"app"_s, {}, {}}, std::nullopt,
         {u"Waiting for you to finish signing in…"_s, Tone::Secondary, false}},
        {"sign-in failed", app(true), {{}, {}, u"app"_s}, std::nullopt, {failed, Tone::Failure, true}},
        {"no browser opened the page", app(true), {{}, u"app"_s, u"app"_s, u"app"_s}, std::nullopt,
         {u"The sign-in page could not be opened in a web browser."_s, Tone::Failure, true}},
        {"not yet connected", app(), {{}, u"app"_s, {}}, std::nullopt, {notYet, Tone::Caution, true}},
        {"another connector's marks", app(), {u"other"_s, u"other"_s, u"other"_s}, std::nullopt,
         {u"Not connected"_s, Tone::Tertiary, false}},
        {"connected but needing setup", app(true, false, true), {}, std::nullopt,
         {u"Credentials for this service have not been registered yet."_s, Tone::Tertiary, false}},
        {"connected", app(true), {}, std::nullopt, {u"Connected"_s, Tone::Tertiary, false}},
        {"connected and sensitive", app(true, true), {}, std::nullopt, {u"Connected"_s, Tone::Tertiary, false}},
        {"sensitive", app(false, true), {}, std::nullopt,
         {u"Money or infrastructure — every action will ask you first."_s, Tone::Tertiary, false}},
        {"not connected", app(), {}, std::nullopt, {u"Not connected"_s, Tone::Tertiary, false}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ConnectorSettingsModel::statusLine(row.connector, row.marks, row.failure), row.expected);
    }
}

TEST(ConnectorSettingsModel, ControlIsTheFirstThatHolds)
{
    struct Row {
        const char *name;
        Connector connector;
        Marks marks;
        bool inFlight;
        Control expected;
    };
    // The order differs from that of the status line in what it covers: a failure text plays no
    // part, while a running request comes first. A connected connector that still carries the
    // not-yet mark gets Disconnect, so an outdated mark cannot hide that control. A failed sign-in
    // leads back to Connect.
    const Row rows[] = {
        {"a request running", app(true, false, true), {}, true, Control::Spinner},
        {"awaited", app(true), {u"app"_s, {}, {}}, false, Control::Spinner},
        {"connected but needing setup", app(true, false, true), {}, false, Control::NeedsSetup},
        {"connected", app(true), {{}, u"app"_s, {}}, false, Control::Disconnect},
        {"not yet connected", app(), {{}, u"app"_s, {}}, false, Control::CheckAgain},
        {"sign-in failed", app(), {{}, {}, u"app"_s}, false, Control::Connect},
        {"another connector awaited", app(), {u"other"_s, {}, {}}, false, Control::Connect},
        {"not connected", app(false, true), {}, false, Control::Connect},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ConnectorSettingsModel::control(row.connector, row.marks, row.inFlight), row.expected);
    }
}

// Inserts its arguments without escaping, so they must be plain text. The slug is also used as the
// name.
QByteArray settingsRecord(const char *slug, const char *group, bool connected)
{
    return QByteArray(R"({"slug":")") + slug + R"(","name":")" + slug + R"(","group":")" + group
        + R"(","sensitive":false,"needsOwnCredentials":false,"connected":)" + (connected ? "true" : "false")
        + R"(,"status":""})";
}

class ConnectorSettingsModelTest : public ::testing::Test
{
protected:
    // Prepares the replies before the first refresh and attaches the tester before it too, so the
    // arrival of the rows is checked as well. The scripted list runs Mail, Files, Mail, which
    // makes the grouping visible, and docs is its only connected entry.
    ConnectorSettingsModelTest()
    {
        // Shortens the pause between looks to a millisecond, so tests can let a wait run out
        // completely.
        registry.setPause([](CancellationToken token) { return sleepFor(std::chrono::milliseconds(1), token); });
        server.on("GET", u"/connectors"_s,
                  ScriptedReply::json(200, "{\"connectors\":[" + settingsRecord("mail", "Mail", false) + ","
                                               + settingsRecord("docs", "Files", true) + ","
                                               + settingsRecord("chat", "Mail", false) + "]}"));
        server.on("GET", u"/tools"_s, ScriptedReply::json(200, QByteArray(R"({"tools":[]})")));
        model = std::make_unique<ConnectorSettingsModel>(registry, browser.opener);
        // In fatal mode the tester aborts the program as soon as the model breaks the rules of
        // Qt's item models.
        tester = std::make_unique<QAbstractItemModelTester>(model.get(),
                                                            QAbstractItemModelTester::FailureReportingMode::Fatal);
        model->refresh();
        // Waits for the rows and for the end of loading, because the list can be in place while
        // the tools are still being read. A failure is only recorded, since a constructor cannot
        // use ASSERT.
        EXPECT_TRUE(testsupport::waitUntil([this] { return model->rowCount() == 3 && !registry.isLoading(); }));
    }

    [[nodiscard]] int rowOf(const QString &slug) const
    {
        for (int row = 0; row < model->rowCount(); ++row) {
            if (model->index(row).data(ConnectorSettingsModel::SlugRole).toString() == slug)
                return row;
        }
        // With -1 the index in at() is invalid and its data is an empty QVariant. The helpers
        // below then read 0 or an empty string, so a misspelt slug shows up as a wrong value and
        // not as a crash.
        return -1;
    }
    [[nodiscard]] QVariant at(const QString &slug, int role) const { return model->index(rowOf(slug)).data(role); }
    [[nodiscard]] Control controlOf(const QString &slug) const
    {
        return Control(at(slug, ConnectorSettingsModel::ControlRole).toInt());
    }
    [[nodiscard]] QString statusOf(const QString &slug) const
    {
        return at(slug, ConnectorSettingsModel::StatusTextRole).toString();
    }

    FakeServer server;
    QNetworkAccessManager network;
    ConnectorRegistry registry{network, server.baseUrl().toString(),
                               [base = server.baseUrl().toString()] { return routeTo(base); }};
    PageCatcher browser;
    // Members are destroyed in reverse order, so the tester goes before the model it watches, and
    // the model before the registry and the browser it was given.
    std::unique_ptr<ConnectorSettingsModel> model;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

TEST_F(ConnectorSettingsModelTest, RowsComeGroupByGroupWithTheHeaderCount)
{
    QStringList order;
    for (int row = 0; row < model->rowCount(); ++row)
        order.append(model->index(row).data(ConnectorSettingsModel::SlugRole).toString());
    // The server lists mail, docs, chat; chat moves up because its group has already begun with
    // mail.
    EXPECT_EQ(order, (QStringList{u"mail"_s, u"chat"_s, u"docs"_s}));
    EXPECT_EQ(model->connectedTitle(), u"1 connected"_s);
    EXPECT_TRUE(model->hasConnectors());
}

TEST_F(ConnectorSettingsModelTest, ConnectOpensThePageAndWaitsWithTwoRequestsAtOnce)
{
    // The delay of 20 ms keeps the first request open while the second is started, so both are
    // under way together.
    const auto page = [](const char *slug) {
        return ScriptedReply{200,
                             {{"Content-Type", "application/json"}},
                             QByteArray(R"({"redirectUrl":"https://apps.example.com/)") + slug + "\"}",
                             std::chrono::milliseconds(20)};
    };
    server.on("POST", u"/connectors/mail/connect"_s, page("mail"));
    server.on("POST", u"/connectors/chat/connect"_s, page("chat"));
    QSignalSpy changed(model.get(), &QAbstractItemModel::dataChanged);

    model->connect(u"mail"_s);
    model->connect(u"chat"_s);
    // No event loop has run since the two calls, so the spinner must be set within connect()
    // itself and not when a reply arrives. The connected docs row stays unaffected.
    EXPECT_EQ(controlOf(u"mail"_s), Control::Spinner);
    EXPECT_EQ(controlOf(u"chat"_s), Control::Spinner);
    EXPECT_EQ(controlOf(u"docs"_s), Control::Disconnect);
    // One signal for each connect() so far. Its arguments are the first index, the last index and
    // the changed roles, which is why the row is read from position 0 and the roles from position
    // 2.
    ASSERT_EQ(changed.size(), 2);
    EXPECT_EQ(changed.at(0).at(0).toModelIndex().row(), rowOf(u"mail"_s));
    EXPECT_TRUE(changed.at(0).at(2).value<QList<int>>().contains(ConnectorSettingsModel::ControlRole));

    ASSERT_TRUE(testsupport::waitUntil([this] { return browser.opened.size() == 2; }));
    // Uses contains() because either reply may arrive first.
    EXPECT_TRUE(browser.opened.contains(QUrl(u"https://apps.example.com/mail"_s)));
    // One sign-in is awaited at a time: the later one.
    EXPECT_EQ(registry.awaiting(), browser.opened.constLast().path().mid(1));
    EXPECT_FALSE(model->isInFlight(u"mail"_s));
    EXPECT_EQ(statusOf(registry.awaiting()), u"Waiting for you to finish signing in…"_s);
}

TEST_F(ConnectorSettingsModelTest, APageThatIsNotHttpsOpensNothing)
{
    // The first three have the wrong scheme. The last one is https but carries a user name and a
    // password, so the scheme alone is not enough for a page to be opened.
    for (const char *address : {"http://apps.example.com/a", "file:///etc/passwd", "javascript:alert(1)",
                                "https://me:pw@apps.example.com/a"}) {
        SCOPED_TRACE(address);
        server.on("POST", u"/connectors/mail/connect"_s,
                  ScriptedReply::json(200, QByteArray(R"({"redirectUrl":")") + address + "\"}"));
        model->connect(u"mail"_s);
        // The request itself succeeds each time, so the failure checked below comes from judging
        // the address in the reply.
        ASSERT_TRUE(testsupport::waitUntil([this] { return !model->isInFlight(u"mail"_s); }));
        EXPECT_EQ(statusOf(u"mail"_s), u"That connector did not return a sign-in page."_s);
        EXPECT_EQ(Tone(at(u"mail"_s, ConnectorSettingsModel::StatusToneRole).toInt()), Tone::Failure);
        EXPECT_EQ(controlOf(u"mail"_s), Control::Connect);
        // The sign-in must not be marked as awaited when no page was opened, or the row would spin
        // with nothing to wait for.
        EXPECT_TRUE(registry.awaiting().isEmpty());
    }
    EXPECT_TRUE(browser.opened.isEmpty());
}

// A failure stays beside Disconnect after the registry reports the connector connected, until the
// next connect or disconnect of that connector; a failed disconnect shows its reason too.
TEST_F(ConnectorSettingsModelTest, AFailureStaysUntilTheNextActionOfItsConnector)
{
    server.on("POST", u"/connectors/mail/connect"_s,
              ScriptedReply::json(503, QByteArray(R"({"error":{"message":"Mail is down for now."}})")));
    model->connect(u"mail"_s);
    ASSERT_TRUE(testsupport::waitUntil([this] { return !model->isInFlight(u"mail"_s); }));
    EXPECT_EQ(statusOf(u"mail"_s), u"Mail is down for now."_s);

    // The new list has mail alone, now connected, as if the sign-in had been completed elsewhere.
    server.on("GET", u"/connectors"_s,
              ScriptedReply::json(200, "{\"connectors\":[" + settingsRecord("mail", "Mail", true) + "]}"));
    ASSERT_TRUE(testsupport::awaitTask(registry.refresh()).ok());
    EXPECT_EQ(statusOf(u"mail"_s), u"Mail is down for now."_s);
    EXPECT_EQ(controlOf(u"mail"_s), Control::Disconnect);

    server.on("DELETE", u"/connectors/mail"_s, ScriptedReply::json(500, QByteArray("<html>")));
    model->disconnect(u"mail"_s);
    // The earlier failure is dropped as soon as disconnect() is called, before the server has
    // answered, so the line falls back to the connector's own state.
    EXPECT_EQ(statusOf(u"mail"_s), u"Connected"_s);
    ASSERT_TRUE(testsupport::waitUntil([this] { return !model->isInFlight(u"mail"_s); }));
    // The body is not JSON and holds no message, so the line is built from the status code.
    EXPECT_EQ(statusOf(u"mail"_s), u"The server returned HTTP 500."_s);

    // A new sheet starts without failures.
    ConnectorSettingsModel reopened(registry, browser.opener);
    EXPECT_EQ(reopened.index(0).data(ConnectorSettingsModel::StatusTextRole).toString(), u"Connected"_s);
}

TEST_F(ConnectorSettingsModelTest, CheckAgainAndComingBackRestartTheWait)
{
    // Starts the wait without any sign-in page. The scripted list never shows mail as connected,
    // so the looks run out and the registry marks it as not yet connected.
    registry.waitForConnection(u"mail"_s);
    ASSERT_TRUE(testsupport::waitUntil([this] { return registry.notYetConnected() == u"mail"_s; }));
    EXPECT_EQ(controlOf(u"mail"_s), Control::CheckAgain);
    EXPECT_EQ(Tone(at(u"mail"_s, ConnectorSettingsModel::StatusToneRole).toInt()), Tone::Caution);

    model->checkAgain(u"mail"_s);
    // The mark moves from not-yet back to awaited within the call, which is why the spinner can be
    // checked without waiting.
    EXPECT_EQ(registry.awaiting(), u"mail"_s);
    EXPECT_EQ(controlOf(u"mail"_s), Control::Spinner);
    ASSERT_TRUE(testsupport::waitUntil([this] { return registry.notYetConnected() == u"mail"_s; }));

    // Coming back with nothing awaited does nothing; with a sign-in awaited the wait starts over.
    model->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_TRUE(registry.awaiting().isEmpty());
    registry.beginSignIn(u"chat"_s);
    // Leaving the application must not end the wait, since that is what happens when the browser
    // comes to the front.
    model->applicationStateChanged(Qt::ApplicationInactive);
    EXPECT_EQ(registry.awaiting(), u"chat"_s);
    // Taken just before the return, so a higher count proves that coming back caused a new look at
    // the list.
    const qsizetype before = server.requestCount();
    model->applicationStateChanged(Qt::ApplicationActive);
    ASSERT_TRUE(testsupport::waitUntil([this, before] { return server.requestCount() > before; }));
    // The restarted wait runs out like the first one, because chat is not connected in the
    // scripted list either.
    ASSERT_TRUE(testsupport::waitUntil([this] { return registry.notYetConnected() == u"chat"_s; }));
}

// Closing the sheet cancels nothing: a connect under way still starts the sign-in.
TEST_F(ConnectorSettingsModelTest, ASignInGoesOnWhenTheSheetCloses)
{
    // The delayed reply guarantees that the request is still open when the model is destroyed
    // below.
    server.on("POST", u"/connectors/mail/connect"_s,
              ScriptedReply{200,
                            {{"Content-Type", "application/json"}},
                            QByteArray(R"({"redirectUrl":"https://apps.example.com/mail"})"),
                            std::chrono::milliseconds(20)});
    model->connect(u"mail"_s);
    // The tester goes first, because it watches the model that is deleted next.
    tester.reset();
    model.reset();
    // The page still opens and the sign-in is still awaited, so the rest of the work must not
    // depend on the model. The registry and the opener have to outlive the request.
    ASSERT_TRUE(testsupport::waitUntil([this] { return browser.opened.size() == 1; }));
    EXPECT_EQ(registry.awaiting(), u"mail"_s);
}

// A desktop with no browser: the row stops waiting and says so, until the next sign-in.
TEST_F(ConnectorSettingsModelTest, APageNoBrowserOpensShowsUnderTheConnector)
{
    server.on("POST", u"/connectors/mail/connect"_s,
              ScriptedReply::json(200, QByteArray(R"({"redirectUrl":"https://apps.example.com/mail"})")));
    const QString text = u"The sign-in page could not be opened in a web browser."_s;
    // The real opener, with no program on the path to open a page.
    QTemporaryDir emptyPath;
    // Saved because the change applies to the whole process and would otherwise reach later tests.
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(emptyPath.path()));
    DesktopOpener nothing;
    ConnectorSettingsModel sheet(registry, nothing);
    sheet.connect(u"mail"_s);
    // The result is stored and asserted only after PATH is restored. An ASSERT here would return
    // from the test on failure and leave the path changed.
    const bool settled = testsupport::waitUntil([&sheet] { return !sheet.isInFlight(u"mail"_s); });
    qputenv("PATH", path);
    ASSERT_TRUE(settled);
    const QModelIndex mail = sheet.index(0);
    ASSERT_EQ(mail.data(ConnectorSettingsModel::SlugRole).toString(), u"mail"_s);
    EXPECT_EQ(mail.data(ConnectorSettingsModel::StatusTextRole).toString(), text);
    EXPECT_EQ(Tone(mail.data(ConnectorSettingsModel::StatusToneRole).toInt()), Tone::Failure);
    EXPECT_EQ(Control(mail.data(ConnectorSettingsModel::ControlRole).toInt()), Control::Connect);
    // The page was valid, but since nothing could open it the registry must not go on waiting for
    // a return.
    EXPECT_TRUE(registry.awaiting().isEmpty());
    // Another sheet shows it too, and the next sign-in clears it.
    EXPECT_EQ(statusOf(u"mail"_s), text);
    // This model has the capturing opener, so the page opens this time and the new sign-in
    // replaces the message.
    model->connect(u"mail"_s);
    ASSERT_TRUE(testsupport::waitUntil([this] { return browser.opened.size() == 1; }));
    EXPECT_EQ(statusOf(u"mail"_s), u"Waiting for you to finish signing in…"_s);
    // Ends the awaited sign-in, so none is left when the fixture is taken down.
    registry.stopWaiting();
}

TEST_F(ConnectorSettingsModelTest, TheEmptyStateSaysWhy)
{
    // No refresh is needed for this text, because the missing address alone explains the empty
    // sheet.
    ConnectorRegistry serverless(network, QString(), [] { return routeTo(QString()); });
    ConnectorSettingsModel empty(serverless, browser.opener);
    EXPECT_FALSE(empty.hasConnectors());
    EXPECT_EQ(empty.emptyText(), u"This build talks to OpenRouter directly. Connectors need the Vantry server."_s);

    // A server that lists none.
    FakeServer listsNone;
    listsNone.on("GET", u"/connectors"_s, ScriptedReply::json(200, QByteArray(R"({"connectors":[]})")));
    listsNone.on("GET", u"/tools"_s, ScriptedReply::json(200, QByteArray(R"({"tools":[]})")));
    ConnectorRegistry offering(network, listsNone.baseUrl().toString(),
                               [base = listsNone.baseUrl().toString()] { return routeTo(base); });
    ConnectorSettingsModel none(offering, browser.opener);
    none.refresh();
    // Polling for the end works only if refresh() raises the flag before it returns; otherwise
    // this would pass at once. The failing case below checks that directly.
    ASSERT_TRUE(testsupport::waitUntil([&none] { return !none.isLoading(); }));
    EXPECT_FALSE(none.hasConnectors());
    EXPECT_EQ(none.emptyText(), u"The Vantry server offers no connectors yet."_s);

    server.on("GET", u"/connectors"_s, ScriptedReply::json(500, QByteArray(R"({"error":{"message":"Down."}})")));
    // A new registry on the fixture's server, since the fixture's own already holds a list and a
    // failed refresh would keep it, leaving the sheet not empty.
    ConnectorRegistry failing(network, server.baseUrl().toString(),
                              [base = server.baseUrl().toString()] { return routeTo(base); });
    ConnectorSettingsModel failed(failing, browser.opener);
    QSignalSpy said(&failed, &ConnectorSettingsModel::emptyTextChanged);
    QSignalSpy loading(&failed, &ConnectorSettingsModel::isLoadingChanged);
    failed.refresh();
    EXPECT_TRUE(failed.isLoading());
    ASSERT_TRUE(testsupport::waitUntil([&failed] { return !failed.isLoading(); }));
    EXPECT_EQ(failed.emptyText(), u"Down."_s);
    // The text changes once, when the reason becomes known, while loading changes twice, up and
    // down.
    EXPECT_EQ(said.size(), 1);
    EXPECT_EQ(loading.size(), 2);
}
} // namespace

