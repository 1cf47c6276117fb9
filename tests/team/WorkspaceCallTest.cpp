// The workspace's one request function against the stand-in.
#include "WorkspaceFixture.h"

#include "account/GoogleOAuth.h"
#include "support/LogCapture.h"
#include "support/SignedIn.h"

#include <QSignalSpy>
#include "team/DeveloperRequestError.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using testsupport::awaitTask;

namespace {
class WorkspaceCallTest : public ::testing::Test, public WorkspaceFixture
{
};
} // namespace

TEST_F(WorkspaceCallTest, RepliesAndRefusals)
{
    const QString generic = u"Something went wrong on our side. Try again in a moment."_s;
    // One path for each kind of reply, so a row in the table below picks its answer by path alone.
    rules(R"([
        {"when": {"method": "DELETE", "path": "/dev/mcp/empty"}, "status": 204},
        {"when": {"path": "/dev/html"}, "status": 500, "body": "<html><body>Bad gateway</body></html>"},
        {"when": {"path": "/dev/plain-error"}, "status": 400, "body": {"error": "quota exceeded"}},
        {"when": {"path": "/dev/refused"}, "status": 403, "message": "Only owners can do that."},
        {"when": {"path": "/dev/no-message"}, "status": 409, "body": {"error": {"code": 7}}},
        {"when": {"path": "/dev/array"}, "status": 200, "body": [1, 2]},
        {"when": {"path": "/dev/object"}, "status": 201, "body": {"ok": true}}
    ])");
    struct Row {
        const char *name;
        QString path;
        QByteArray method;
        // No value means that the call has to throw. An empty object is a success without usable
        // content, as for the 204 and for the array body.
        std::optional<QJsonObject> reply;
        QString error;
    };
    // Only a message the server gives in the expected place reaches the user. "quota exceeded" is
    // a bare string under "error", so the generic text is shown instead.
    const Row rows[] = {
        {"204 without a body", u"/dev/mcp/empty"_s, "DELETE", QJsonObject{}, {}},
        {"HTML 500", u"/dev/html"_s, "GET", std::nullopt, generic},
        {"error as a string", u"/dev/plain-error"_s, "POST", std::nullopt, generic},
        {"403 with a message", u"/dev/refused"_s, "POST", std::nullopt, u"Only owners can do that."_s},
        {"error without a message", u"/dev/no-message"_s, "GET", std::nullopt, generic},
        {"2xx array body", u"/dev/array"_s, "GET", QJsonObject{}, {}},
        {"201 object", u"/dev/object"_s, "GET", QJsonObject{{u"ok"_s, true}}, {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Stays empty except for POST, so the last check in the loop also proves that GET and
        // DELETE carry no body.
        std::optional<QJsonObject> body;
        if (row.method == "POST")
            body = QJsonObject{{u"a"_s, 1}};
        const auto done = awaitTask(model->call(row.path, row.method, body));
        ASSERT_TRUE(done.finished);
        EXPECT_EQ(done.value, row.reply);
        EXPECT_EQ(done.errorText(), row.error);
        if (!row.error.isEmpty()) {
            // The type matters as well as the text: refusals and unreadable error pages alike
            // arrive as this one exception.
            EXPECT_TRUE(done.threw<DeveloperRequestError>());
        }
        // The calls run one after another, so the last recorded request belongs to this row.
        const auto &sent = m_server.requests().last();
        EXPECT_EQ(sent.method, row.method);
        EXPECT_EQ(sent.header("X-Vantry-Client"), "mac-direct");
        EXPECT_EQ(sent.header("Content-Type"), "application/json");
        EXPECT_TRUE(sent.header("Authorization").startsWith("Bearer ey"));
        EXPECT_EQ(sent.body, body ? QByteArray(R"({"a":1})") : QByteArray());
    }
}

TEST_F(WorkspaceCallTest, WithoutAnAccountNothingIsSent)
{
    signIn.signOut();
    const auto done = awaitTask(model->call(u"/dev"_s, "GET"));
    EXPECT_EQ(done.errorText(), u"You are not signed in with Google."_s);

    // A session without a user id is no account to check against.
    GoogleSession anonymous = userSession();
    // The session keeps its tokens and loses only the id, which leads to a different error than
    // being signed out.
    anonymous.userID.reset();
    GoogleOAuth noUser(anonymous);
    // Holds a pointer to noUser, which is declared first and so outlives this model. Both models
    // talk to the same server.
    DeveloperWorkspaceModel other(
        DeveloperWorkspaceModel::Services{&m_network, &noUser, m_server.baseUrl().toString(), u"127.0.0.1"_s, nullptr, {}});
    const auto refused = awaitTask(other.call(u"/dev"_s, "GET"));
    EXPECT_EQ(refused.errorText(), u"Another Google account was signed in, so this stopped."_s);
    // Covers both calls, since the server would have recorded a request from either model.
    EXPECT_TRUE(devRequests().isEmpty());
}

// The server answers after the switch: its reply is dropped, and the model asks the sheet to close
// once, with its lists and the token cleared.
TEST_F(WorkspaceCallTest, AnAccountSwitchedMidRequestDropsTheReply)
{
    script(R"({"mcp": {"standin-google-user": [{"id": "m1", "name": "Tools", "endpoint": "https://t.example/mcp"}]}})");
    perform([this] { return model->load(); });
    ASSERT_EQ(model->connections().size(), 1);
    // Gives the form something to lose, so the empty token after the switch means it was cleared.
    model->setToken(u"secret"_s);
    rules(R"([{"when": {"path": "/dev/mcp"}, "delayMs": 300, "body": {"connections": []}}])");
    QSignalSpy closing(model.get(), &DeveloperWorkspaceModel::closeRequested);

    // Calls the model directly because the fixture's perform() would wait for the end, and the
    // switch has to happen in the middle.
    model->perform([this] { return model->load(); });
    // Each load asks for /dev and then /dev/mcp. The first load made requests 1 and 2, so the
    // fourth is the delayed list request, and the sign-out falls within its 300 ms.
    ASSERT_TRUE(testsupport::waitUntil([this] { return devRequests().size() == 4; }));
    signIn.signOut();
    // Checked without waiting: the request to close and the clearing happen during signOut(),
    // before the late reply.
    EXPECT_EQ(closing.size(), 1);
    EXPECT_TRUE(model->connections().isEmpty());
    EXPECT_TRUE(model->token().isEmpty());
    ASSERT_TRUE(testsupport::waitUntil([this] { return !model->busy(); }));
    EXPECT_EQ(model->status(), u"Another Google account was signed in, so this stopped."_s);
    EXPECT_TRUE(model->connections().isEmpty());
}

TEST_F(WorkspaceCallTest, AnIdHoldingASlashArrivesAsOneSegment)
{
    script(R"({"mcp": {"standin-google-user": [{"id": "team/a b+c", "name": "Tools", "endpoint": "https://t.example/mcp"},
                                               {"id": "x", "name": "Other", "endpoint": "https://o.example/mcp"}]}})");
    perform([this] { return model->disconnectServer(u"team/a b+c"_s); });
    EXPECT_EQ(model->status(), QString());
    // The raw path shows the encoding: the slash becomes %2F, the space %20 and the plus %2B. Left
    // bare, the slash would split the id into two segments. The DELETE is the first request, and
    // the reload follows it.
    EXPECT_EQ(devRequests().first().rawPath, "/dev/mcp/team%2Fa%20b%2Bc");
    EXPECT_EQ(model->connections(), (QList<DeveloperMCPConnection>{{u"x"_s, u"Other"_s, u"https://o.example/mcp"_s}}));

    // Ids that name no single segment send nothing.
    const qsizetype sent = devRequests().size();
    // An empty id would address the list itself, and dot segments are resolved away in a URL, so
    // "/dev/mcp/.." would mean /dev.
    for (const QString &id : {QString(), u"."_s, u".."_s}) {
        perform([this, id] { return model->disconnectServer(id); });
        EXPECT_EQ(model->status(), u"This request could not be addressed to the Vantry server."_s);
    }
    EXPECT_EQ(devRequests().size(), sent);
}

TEST_F(WorkspaceCallTest, NeitherTokenNorQueryReachesTheLog)
{
    // Set up before any request, so that it takes in everything logged below.
    testsupport::LogCapture log;
    rules(R"([{"when": {"path": "/dev/team/chats"}, "status": 500}])");
    model->setToken(u"tok-secret-1"_s);
    // Sends the token in a request body. The outcome is not checked, only what the log says.
    perform([this] { return model->connectServer(); });
    (void)awaitTask(model->call(u"/dev/team/chats?email=ana%40x.com&after=0"_s, "GET"));
    const QString all = log.lines().join(u'\n');
    EXPECT_FALSE(all.contains(u"tok-secret-1"_s));
    // Looks for a bare part of the address, so it is found whether or not the @ is encoded. Any
    // logged word with these letters, such as "manager", would fail it too.
    EXPECT_FALSE(all.contains(u"ana"_s));
    // Proves that the capture works, without which the two checks above would pass on an empty
    // log. The path is logged up to the question mark.
    EXPECT_TRUE(all.contains(u"[DeveloperWorkspace] GET /dev/team/chats refused with status 500"_s));
}
