// The workspace's actions against the stand-in: one at a time, the team flag, the MCP servers.
#include "WorkspaceFixture.h"

#include <QJsonDocument>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
class WorkspaceModelTest : public ::testing::Test, public WorkspaceFixture
{
protected:
    // The body of the last POST to `path`.
    [[nodiscard]] QJsonObject lastBody(const QString &path) const
    {
        // Kept in a variable because devRequests() returns a new list each time, and both
        // iterators have to come from the same one.
        const auto requests = devRequests();
        // Goes from the newest request back, so the GETs of a reload after the POST are passed
        // over.
        for (auto it = requests.rbegin(); it != requests.rend(); ++it) {
            if (it->method == "POST" && it->path == path)
                return it->json().object();
        }
        // No such POST gives an empty object, which fails a comparison with any real body.
        return {};
    }
    // Needed again before each registration that depends on the fields, since a successful one
    // clears them.
    void fillForm(const QString &name, const QString &endpoint, const QString &token)
    {
        model->setName(name);
        model->setEndpoint(endpoint);
        model->setToken(token);
    }

    // Equals the "m1" entry in the scripts below, field for field.
    const DeveloperMCPConnection tools{u"m1"_s, u"Tools"_s, u"https://t.example/mcp"_s};
};
} // namespace

// A second action while one runs is dropped and leaves the status line alone.
TEST_F(WorkspaceModelTest, PerformRunsOneActionAtATime)
{
    // The delay keeps the first action running while the second is tried, and its failure leaves a
    // message that the second could have wiped.
    rules(R"([{"when": {"path": "/dev"}, "delayMs": 200, "status": 500, "message": "First failed."}])");
    QSignalSpy busy(model.get(), &DeveloperWorkspaceModel::busyChanged);
    model->perform([this] { return model->load(); });
    // The flag is set before perform() returns, so a second call right after it is already
    // refused.
    EXPECT_TRUE(model->busy());
    bool secondRan = false;
    model->perform([&secondRan]() -> QCoro::Task<> {
        secondRan = true;
        co_return;
    });
    ASSERT_TRUE(testsupport::waitUntil([this] { return !model->busy(); }));
    EXPECT_FALSE(secondRan);
    EXPECT_EQ(model->status(), u"First failed."_s);
    // One change to busy and one back. The dropped action adds no signal.
    EXPECT_EQ(busy.size(), 2);

    // While the next one runs, the status is cleared; a dropped third keeps that empty line.
    rules("[]");
    model->perform([this] { return model->load(); });
    // The old message goes as soon as the new action starts, not when it ends.
    EXPECT_EQ(model->status(), QString());
    model->perform([&secondRan]() -> QCoro::Task<> {
        secondRan = true;
        co_return;
    });
    ASSERT_TRUE(testsupport::waitUntil([this] { return !model->busy(); }));
    EXPECT_FALSE(secondRan);
    EXPECT_EQ(model->status(), QString());
}

TEST_F(WorkspaceModelTest, OnlyATeamObjectShowsTheTeamSection)
{
    // Only an object counts, even an empty one; true does not.
    struct Row {
        const char *name;
        QByteArray body;
        bool team;
    };
    const Row rows[] = {
        {"an empty object", R"({"team": {}})", true},
        {"true", R"({"team": true})", false},
        {"an object with content", R"({"team": {"name": "Acme"}})", true},
        {"null", R"({"team": null})", false},
        {"no key", R"({})", false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // All rows load into the same model. The first four expect true, false, true, false, so a
        // flag left over from the load before would be noticed.
        rules(R"([{"when": {"path": "/dev"}, "body": )" + row.body + "}]");
        perform([this] { return model->load(); });
        EXPECT_EQ(model->teamEnabled(), row.team);
    }
}

// An empty list empties; a reply without "connections" fails and keeps the list there was.
TEST_F(WorkspaceModelTest, TheMcpListReplaceOnlyWhenItReads)
{
    script(R"({"mcp": {"standin-google-user": [{"id": "m1", "name": "Tools", "endpoint": "https://t.example/mcp"}]}})");
    perform([this] { return model->load(); });
    EXPECT_EQ(model->connections(), QList<DeveloperMCPConnection>{tools});
    // The rows carry the same data as maps with named values, here checked for the endpoint.
    EXPECT_EQ(model->connectionRows().value(0).toMap().value(u"endpoint"_s), u"https://t.example/mcp"_s);

    // The reply is valid JSON with status 200, so only the missing "connections" key makes it
    // unreadable.
    rules(R"([{"when": {"path": "/dev/mcp"}, "body": {"servers": []}}])");
    perform([this] { return model->load(); });
    EXPECT_EQ(model->status(), u"The server's reply could not be read."_s);
    EXPECT_EQ(model->connections(), QList<DeveloperMCPConnection>{tools});

    rules(R"([{"when": {"path": "/dev/mcp"}, "body": {"connections": []}}])");
    perform([this] { return model->load(); });
    // A good reply also leaves the status line without the earlier error.
    EXPECT_EQ(model->status(), QString());
    EXPECT_TRUE(model->connections().isEmpty());
}

// A plain registration sends the form as typed (an empty token too), clears it and reloads.
TEST_F(WorkspaceModelTest, APlainRegistrationClearsTheFormAndReloads)
{
    script("{}");
    // Takes over the opening of web addresses, so a page opened by mistake is recorded and not
    // shown in a browser.
    OpenedUrls opened;
    fillForm(u" Tools "_s, u"https://t.example/mcp"_s, QString());
    perform([this] { return model->connectServer(); });
    EXPECT_EQ(model->status(), QString());
    // The spaces around the name are sent untrimmed, and the empty token is sent as an empty
    // string instead of being left out.
    EXPECT_EQ(lastBody(u"/dev/mcp"_s),
              (QJsonObject{{u"name"_s, u" Tools "_s}, {u"url"_s, u"https://t.example/mcp"_s}, {u"token"_s, u""_s}, {u"oauth"_s, true}}));
    EXPECT_EQ(model->name(), QString());
    EXPECT_EQ(model->endpoint(), QString());
    EXPECT_EQ(model->token(), QString());
    ASSERT_EQ(model->connections().size(), 1);
    EXPECT_EQ(model->connections().first().name, u" Tools "_s);
    // The last request is the reading of the list, so the connection checked above comes from the
    // server and not from the form.
    EXPECT_EQ(devRequests().last().path, u"/dev/mcp"_s);
    EXPECT_EQ(devRequests().last().method, "GET");
    EXPECT_TRUE(opened.urls.isEmpty());

    // A refusal keeps every field as typed.
    fillForm(u"Plain"_s, u"http://t.example/mcp"_s, u"tok"_s);
    perform([this] { return model->connectServer(); });
    EXPECT_EQ(model->status(), u"Only HTTPS Streamable HTTP endpoints can be registered."_s);
    EXPECT_EQ(model->name(), u"Plain"_s);
    EXPECT_EQ(model->endpoint(), u"http://t.example/mcp"_s);
    EXPECT_EQ(model->token(), u"tok"_s);
}

// The sign-in page the server names opens only on the configured host over https, path exact.
TEST_F(WorkspaceModelTest, TheBrokeredSignInPageOpensOnlyWhereItShould)
{
    // Pages named on a host with letters, so that case can differ.
    model = makeModel(u"pages.vantry.test"_s);
    const QString base = u"https://pages.vantry.test"_s;
    const QString start = u"/auth/mcp/higgsfield/start"_s;
    const QString invalid = u"Invalid connector sign-in page."_s;
    struct Row {
        const char *name;
        QJsonValue page;
        bool opens;
        QString status;
    };
    // The port may differ and a query may follow, but scheme, host and path must match exactly.
    // QUrl lowers the case of a host when it parses, so a check of the parsed host alone would let
    // "Pages.vantry.test" through.
    const Row rows[] = {
        {"the start page with a query", base + start + u"?state=a%20b&next=1"_s, true, {}},
        {"the start page on a port", base + u":8443"_s + start, true, {}},
        {"another host", u"https://vantry.test"_s + start, false, invalid},
        {"plain http", u"http://pages.vantry.test"_s + start, false, invalid},
        {"a trailing slash", base + start + u'/', false, invalid},
        {"the host in other case", u"https://Pages.vantry.test"_s + start, false, invalid},
        {"the path in other case", base + start.toUpper(), false, invalid},
        {"not an address", u"::"_s, false, invalid},
        {"null", QJsonValue(QJsonValue::Null), false, {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Made anew for each row, so its list starts empty and the handlers are released before
        // the next row registers its own.
        OpenedUrls opened;
        // Building the reply through QJsonDocument handles the quoting and writes a null page as a
        // JSON null, not as a string.
        rules(R"([{"when": {"method": "POST", "path": "/dev/mcp"}, "body": )"
              + QJsonDocument(QJsonObject{{u"authorizationUrl"_s, row.page}}).toJson(QJsonDocument::Compact) + "}]");
        fillForm(u"Higgsfield"_s, u"https://mcp.higgsfield.example/mcp"_s, u"tok"_s);
        const qsizetype before = devRequests().size();
        perform([this] { return model->connectServer(); });
        const bool registered = row.page.isNull();
        if (registered) {
            // A null page is a plain registration: the form clears and the list reloads.
            EXPECT_EQ(model->name(), QString());
            // One POST and the two requests of the reload.
            EXPECT_EQ(devRequests().size(), before + 3);
        } else {
            EXPECT_EQ(model->name(), u"Higgsfield"_s);
            EXPECT_EQ(model->endpoint(), u"https://mcp.higgsfield.example/mcp"_s);
            // Only the POST: neither an opened page nor a rejected one reloads the list, and both
            // keep the name and endpoint.
            EXPECT_EQ(devRequests().size(), before + 1);
        }
        // The token is kept only when the page is rejected, so that the user can try again.
        // Opening the page clears it, as a plain registration does.
        EXPECT_EQ(model->token(), row.opens || registered ? QString() : u"tok"_s);
        // The address has to reach the browser unchanged, with its query or port.
        EXPECT_EQ(opened.urls, row.opens ? QList<QUrl>{QUrl(row.page.toString())} : QList<QUrl>{});
        // Only the start of the message is compared, which includes the name typed into the form.
        if (row.opens)
            EXPECT_TRUE(model->status().startsWith(u"Finish the Higgsfield sign-in in your browser"_s));
        else
            EXPECT_EQ(model->status(), row.status);
    }
}

// Disconnect sends DELETE for the row's id, then reads the list again.
TEST_F(WorkspaceModelTest, DisconnectRemovesAndReloads)
{
    script(R"({"mcp": {"standin-google-user": [{"id": "m1", "name": "Tools", "endpoint": "https://t.example/mcp"}]}})");
    perform([this] { return model->load(); });
    // This call starts its own action and returns at once, so the test waits for the end itself
    // instead of using the fixture's perform().
    model->disconnectMcp(u"m1"_s);
    EXPECT_TRUE(model->busy());
    ASSERT_TRUE(testsupport::waitUntil([this] { return !model->busy(); }));
    const auto requests = devRequests();
    // The DELETE is followed by the two requests of the reload, which makes it third from the end.
    // With two requests from the first load there are five in all, and it is the one at index 2.
    EXPECT_EQ(requests.at(requests.size() - 3).method, "DELETE");
    EXPECT_EQ(requests.at(requests.size() - 3).rawPath, "/dev/mcp/m1");
    EXPECT_TRUE(model->connections().isEmpty());
}
