// The team section's state and actions against the stand-in.
#include "TeamFixture.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
class TeamModelTest : public ::testing::Test, public TeamFixture
{
protected:
    // The last POST to `path`, as its body.
    [[nodiscard]] std::optional<QByteArray> lastPost(const QString &path) const
    {
        // Held in a local so that both reverse iterators come from one list. The search runs from
        // the newest request back, since a test may post to the same path several times.
        const auto requests = devRequests();
        for (auto it = requests.rbegin(); it != requests.rend(); ++it) {
            if (it->method == "POST" && it->path == path)
                return it->body;
        }
        // No such POST is distinct from one with an empty body, so comparing the result with an
        // expected body fails when nothing was sent.
        return std::nullopt;
    }
    [[nodiscard]] QStringList ids() const
    {
        QStringList found;
        for (const DeveloperAssignment &assignment : model->assignments())
            found.append(assignment.id);
        return found;
    }
};
} // namespace

// Each key of GET "/dev/team" with its fallback when missing or of another type.
TEST_F(TeamModelTest, TeamKeysAndTheirFallbacks)
{
    team("owner");
    struct Row {
        const char *name;
        QByteArray body;
        QString role;
        QString notice;
        bool accepted;
        qsizetype people;
        QStringList assignments;
        QStringList connectors;
    };
    const QByteArray members = R"("members": [{"email": "ana@team.dev", "role": "admin", "signed_in": 1}])";
    const QByteArray assignments = R"("assignments": [{"id": "1", "email": "ana@team.dev", "name": "GitHub", "slug": "github"},
                                                       {"id": "2", "email": "bo@team.dev", "name": "Jira", "slug": "jira"}])";
    const Row rows[] = {
        {"everything", R"({"role": "admin", "notice": "N", "accepted": true, "email": "ana@team.dev", "connectors": ["github"], )"
             + members + ", " + assignments + "}",
         u"admin"_s, u"N"_s, true, 1, {u"1"_s}, {u"github"_s}},
        {"nothing", "{}", u"member"_s, QString(), false, 0, {}, {}},
        {"other types", R"({"role": 1, "notice": null, "accepted": "yes", "email": 7, "connectors": "github", )" + assignments + "}",
         u"member"_s, QString(), false, 0, {}, {}},
        {"accepted 1 and connectors mixed", R"({"role": "Owner", "accepted": 1, "email": "ANA@team.dev", "connectors": ["a", 2], )"
             + assignments + "}",
         u"Owner"_s, QString(), false, 0, {}, {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        rules(R"([{"when": {"path": "/dev/team"}, "body": )" + row.body + "}]");
        perform([this] { return model->loadTeam(); });
        EXPECT_EQ(model->status(), QString());
        EXPECT_EQ(model->teamRole(), row.role);
        EXPECT_EQ(model->teamNotice(), row.notice);
        EXPECT_EQ(model->teamAccepted(), row.accepted);
        EXPECT_EQ(model->people().size(), row.people);
        EXPECT_EQ(ids(), row.assignments);
        EXPECT_EQ(model->connectorSlugs(), row.connectors);
    }

    // A member list that does not read fails the load after the role and notice are set, and keeps
    // the members there were; a broken assignment list keeps the new members and the old assignments.
    rules(R"([{"when": {"path": "/dev/team"}, "body": {"role": "admin", "notice": "New", "email": "ana@team.dev", )"
          + members + ", " + assignments + "}}]");
    // A good load first, so that there are members and assignments for the two broken replies
    // below to leave in place.
    perform([this] { return model->loadTeam(); });
    // The member has no "signed_in", which is what makes the list unreadable.
    rules(R"([{"when": {"path": "/dev/team"}, "body": {"role": "owner", "notice": "Newer", "members": [{"email": "x@team.dev", "role": "member"}]}}])");
    perform([this] { return model->loadTeam(); });
    EXPECT_EQ(model->status(), u"The server's reply could not be read."_s);
    EXPECT_EQ(model->teamRole(), u"owner"_s);
    EXPECT_EQ(model->teamNotice(), u"Newer"_s);
    EXPECT_EQ(model->people().value(0).email, u"ana@team.dev"_s);
    // An empty member list is valid and replaces the old one. A null "assignments" is an error,
    // unlike a missing key, which gave an empty list in the rows above.
    rules(R"([{"when": {"path": "/dev/team"}, "body": {"members": [], "assignments": null}}])");
    perform([this] { return model->loadTeam(); });
    EXPECT_TRUE(model->people().isEmpty());
    EXPECT_EQ(ids(), QStringList{u"1"_s});
}

// The chosen member survives a reload while listed; a "member" role clears the open chats.
TEST_F(TeamModelTest, ReloadKeepsOrResetsTheChosenMemberAndTheChats)
{
    team("admin");
    perform([this] { return model->load(); });
    ASSERT_TRUE(model->teamEnabled());
    // With nothing chosen yet the load picks the first listed member, here the owner.
    EXPECT_EQ(model->selectedMember(), u"olga@team.dev"_s);
    EXPECT_EQ(model->selectedConnector(), u"github"_s);
    // The member picked in the form and the member whose chats are open are separate state, so
    // both are set here and both are checked after the reload.
    model->setSelectedMember(u"a+b@team.dev"_s);
    model->readTeamChats(u"a+b@team.dev"_s);
    ASSERT_TRUE(testsupport::waitUntil([this] { return !model->busy(); }));
    // The script has three chats for this member, but a page holds two.
    ASSERT_EQ(model->teamChats().size(), 2);
    perform([this] { return model->readTeamChat(u"c1"_s); });
    ASSERT_FALSE(model->teamChatText().isEmpty());

    perform([this] { return model->loadTeam(); });
    EXPECT_EQ(model->selectedMember(), u"a+b@team.dev"_s);
    EXPECT_EQ(model->chatMember(), u"a+b@team.dev"_s);

    // Demoted: the management goes, and with it the chosen member's chats.
    rules(R"([{"when": {"path": "/dev/team"}, "body": {"role": "member", "members": [{"email": "zed@team.dev", "role": "owner", "signed_in": 1}]}}])");
    perform([this] { return model->loadTeam(); });
    EXPECT_FALSE(model->managesTeam());
    EXPECT_EQ(model->selectedMember(), u"zed@team.dev"_s);
    EXPECT_TRUE(model->teamChats().isEmpty());
    EXPECT_EQ(model->teamChatText(), QString());
    EXPECT_EQ(model->chatMember(), QString());
    rules(R"([{"when": {"path": "/dev/team"}, "body": {"role": "admin"}}])");
    perform([this] { return model->loadTeam(); });
    // Without any members there is nobody to fall back to, and the choice becomes empty.
    EXPECT_EQ(model->selectedMember(), QString());
}

TEST_F(TeamModelTest, AcceptingReloadsThenStartsOneSyncRound)
{
    team("member");
    perform([this] { return model->load(); });
    EXPECT_FALSE(model->teamAccepted());
    // Loading the team does not start a sync round; only accepting does.
    EXPECT_TRUE(rounds.isEmpty());

    // The reload fails: no round.
    rules(R"([{"when": {"method": "GET", "path": "/dev/team"}, "status": 502}])");
    perform([this] { return model->acceptNotice(); });
    EXPECT_EQ(lastPost(u"/dev/team/accept"_s), QByteArray(R"({"noticeVersion":1})"));
    EXPECT_FALSE(model->status().isEmpty());
    EXPECT_TRUE(rounds.isEmpty());

    rules("[]");
    perform([this] { return model->acceptNotice(); });
    EXPECT_EQ(model->status(), QString());
    EXPECT_TRUE(model->teamAccepted());
    // The count includes the failed attempt above: a round started there as well would make it
    // two.
    ASSERT_TRUE(testsupport::waitUntil([this] { return rounds.size() == 1; }));
    // The round reaches the stand-in's sync routes.
    ASSERT_TRUE(testsupport::waitUntil([this] {
        // Read anew on each poll, because the round's requests arrive after its start is
        // signalled.
        const auto &requests = m_server.requests();
        return std::any_of(requests.begin(), requests.end(),
                           [](const auto &request) { return request.path == u"/chats"_s; });
    }));
}

TEST_F(TeamModelTest, AddingMembersSendsTheTrimmedPieces)
{
    team("owner");
    perform([this] { return model->load(); });
    struct Row {
        const char *name;
        QString typed;
        QByteArray sent;
    };
    const Row rows[] = {
        {"three separators", u" new1@team.dev , new2@team.dev;\nnew3@team.dev,"_s,
         R"({"action":"add","emails":["new1@team.dev","new2@team.dev","new3@team.dev"]})"},
        {"empty", QString(), R"({"action":"add","emails":[]})"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        model->setNewEmails(row.typed);
        perform([this] { return model->addMembers(); });
        EXPECT_EQ(model->status(), QString());
        EXPECT_EQ(lastPost(u"/dev/team/members"_s), row.sent);
        EXPECT_EQ(model->newEmails(), QString());
    }
    // Four scripted members and the three from the first row; the empty row added nobody.
    EXPECT_EQ(model->people().size(), 7);
    EXPECT_EQ(model->people().last().email, u"new3@team.dev"_s);

    // Refused: the field keeps its text.
    rules(R"([{"when": {"path": "/dev/team/members"}, "status": 403, "message": "Your plan has no free seats."}])");
    model->setNewEmails(u"more@team.dev"_s);
    perform([this] { return model->addMembers(); });
    EXPECT_EQ(model->status(), u"Your plan has no free seats."_s);
    EXPECT_EQ(model->newEmails(), u"more@team.dev"_s);
}

TEST_F(TeamModelTest, RolesAndRemovalGoThroughMemberAction)
{
    team("owner");
    perform([this] { return model->load(); });
    // The caller names no role. Adam is listed as an administrator, so the request asks for
    // "member".
    model->changeRole(u"adam@team.dev"_s);
    ASSERT_TRUE(testsupport::waitUntil([this] { return !model->busy(); }));
    EXPECT_EQ(lastPost(u"/dev/team/members"_s), QByteArray(R"({"action":"role","email":"adam@team.dev","role":"member"})"));
    const auto adam = std::find_if(model->people().cbegin(), model->people().cend(),
                                   [](const DeveloperTeamPerson &person) { return person.email == u"adam@team.dev"_s; });
    // Stops the test before the iterator is read if adam is not in the list.
    ASSERT_NE(adam, model->people().cend());
    EXPECT_EQ(adam->role, u"member"_s);

    // Cancel sends nothing.
    const qsizetype before = devRequests().size();
    // Asking only opens the confirmation. The request waits for confirmRemoval().
    model->askRemoval(u"a+b@team.dev"_s);
    EXPECT_TRUE(model->removalPending());
    EXPECT_EQ(model->removalLabel(), u"Remove a+b@team.dev"_s);
    model->cancelRemoval();
    EXPECT_FALSE(model->removalPending());
    EXPECT_EQ(devRequests().size(), before);

    model->askRemoval(u"a+b@team.dev"_s);
    model->confirmRemoval();
    EXPECT_FALSE(model->removalPending());
    ASSERT_TRUE(testsupport::waitUntil([this] { return !model->busy(); }));
    // The removal also carries the person's present role, here a+b's "member".
    EXPECT_EQ(lastPost(u"/dev/team/members"_s), QByteArray(R"({"action":"remove","email":"a+b@team.dev","role":"member"})"));
    EXPECT_EQ(model->people().size(), 3);

    // Confirmed while another action runs: dropped, and the dialog still closes.
    rules(R"([{"when": {"path": "/dev/team"}, "hang": true}])");
    // The reply never comes, so the model stays busy from here to the end of the test.
    model->reload();
    model->askRemoval(u"olga@team.dev"_s);
    model->confirmRemoval();
    EXPECT_FALSE(model->removalPending());
    EXPECT_FALSE(lastPost(u"/dev/team/members"_s)->contains("olga"));
}

// Only the user's own assignments show; a slug makes one a connector, whatever else it has.
TEST_F(TeamModelTest, OwnAssignmentsAndWhatEachOffers)
{
    team("admin");
    perform([this] { return model->load(); });
    // Assignment o1 is adam's and is left out. Of the two that remain, g/1 has a slug and m1 has
    // only an endpoint, which decides their labels below.
    EXPECT_EQ(ids(), (QStringList{u"g/1"_s, u"m1"_s}));
    const QVariantList rows = model->assignmentRows();
    EXPECT_EQ(rows.value(0).toMap().value(u"actionLabel"_s), u"Authorize my account"_s);
    EXPECT_EQ(rows.value(1).toMap().value(u"actionLabel"_s), u"Set up my MCP"_s);

    rules(R"([{"when": {"path": "/dev/team"}, "body": {"email": "ana@team.dev", "assignments": [
        {"id": "b", "email": "ana@team.dev", "name": "Both", "slug": "notion", "endpoint": "https://n.example/mcp"}]}}])");
    perform([this] { return model->loadTeam(); });
    EXPECT_EQ(model->assignmentRows().value(0).toMap().value(u"actionLabel"_s), u"Authorize my account"_s);
}

TEST_F(TeamModelTest, AssigningSendsThePickersAndFieldsAsTheyStand)
{
    team("owner");
    perform([this] { return model->load(); });
    model->setSelectedMember(u"a+b@team.dev"_s);
    perform([this] { return model->assignConnectorToMember(); });
    // The slug is the model's current choice, github, although the team script's "connectors"
    // names only linear and notion.
    EXPECT_EQ(lastPost(u"/dev/team/connectors"_s), QByteArray(R"({"email":"a+b@team.dev","slug":"github"})"));
    EXPECT_EQ(model->selectedConnector(), u"github"_s);
    EXPECT_EQ(model->selectedMember(), u"a+b@team.dev"_s);

    model->setAssignedName(u"Build tools"_s);
    // An address that is not HTTPS is refused with the status below, and the typed name stays so
    // that only the address needs correcting.
    model->setAssignedEndpoint(u"http://tools.example.com/mcp"_s);
    perform([this] { return model->assignMcpToMember(); });
    EXPECT_EQ(model->status(), u"Assign a connector, or a custom MCP server with an HTTPS address."_s);
    EXPECT_EQ(model->assignedName(), u"Build tools"_s);
    model->setAssignedEndpoint(u"https://tools.example.com/mcp"_s);
    perform([this] { return model->assignMcpToMember(); });
    // The address goes out under the key "url", not "endpoint" as in the assignments the server
    // lists.
    EXPECT_EQ(lastPost(u"/dev/team/connectors"_s),
              QByteArray(R"({"email":"a+b@team.dev","name":"Build tools","url":"https://tools.example.com/mcp"})"));
    EXPECT_EQ(model->assignedName(), QString());
    EXPECT_EQ(model->assignedEndpoint(), QString());
    // Three scripted assignments, the connector and the MCP server. The refused http address added
    // none.
    EXPECT_EQ(m_server.devState().assignments.size(), 5);

    // With nobody listed both send an empty e-mail.
    rules(R"([{"when": {"method": "GET", "path": "/dev/team"}, "body": {"role": "owner"}},
              {"when": {"method": "POST", "path": "/dev/team/connectors"}, "status": 200}])");
    perform([this] { return model->loadTeam(); });
    perform([this] { return model->assignConnectorToMember(); });
    EXPECT_EQ(lastPost(u"/dev/team/connectors"_s), QByteArray(R"({"email":"","slug":"github"})"));
}

TEST_F(TeamModelTest, AuthorizeOpensOnlyAnHttpsPageWithoutCredentials)
{
    team("member");
    perform([this] { return model->load(); });
    struct Row {
        const char *name;
        QUrl page;
        bool opens;
    };
    // Each refused row breaks one condition: the second has the wrong scheme, the third is https
    // but carries a user name and password.
    const Row rows[] = {
        {"https", QUrl(u"https://github.com/login/oauth/authorize?state=1"_s), true},
        {"http", QUrl(u"http://github.com/login/oauth/authorize"_s), false},
        {"a user name and password", QUrl(u"https://me:pw@github.com/login"_s), false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        OpenedUrls opened;
        // `awaiting` belongs to the fixture and would otherwise keep the slug of the first row,
        // which opens. `opened` is made anew for each row.
        awaiting.clear();
        pages.insert(u"github"_s, row.page);
        model->completeAssignment(u"g/1"_s);
        ASSERT_TRUE(testsupport::waitUntil([this] { return !model->busy(); }));
        EXPECT_EQ(asked.last(), u"github"_s);
        EXPECT_EQ(opened.urls, row.opens ? QList<QUrl>{row.page} : QList<QUrl>{});
        // The sign-in is begun only for a page that was opened. After a refused page the registry
        // is not left waiting for a return that cannot come.
        EXPECT_EQ(awaiting, row.opens ? QStringList{u"github"_s} : QStringList{});
        EXPECT_EQ(model->status(), row.opens ? QString() : u"Invalid connector sign-in address."_s);
    }
    // The assignment stays until a load no longer reports it.
    EXPECT_EQ(ids(), (QStringList{u"g/1"_s, u"m1"_s}));
}

TEST_F(TeamModelTest, SetUpMyMcpFillsTheFormAndSendsNothing)
{
    team("member");
    perform([this] { return model->load(); });
    // A token left from another server must not go to the new one, so filling the form has to
    // clear it.
    model->setToken(u"old-token"_s);
    const qsizetype before = devRequests().size();
    model->completeAssignment(u"m1"_s);
    ASSERT_TRUE(testsupport::waitUntil([this] { return !model->busy(); }));
    EXPECT_EQ(devRequests().size(), before);
    EXPECT_EQ(model->name(), u"Build tools"_s);
    EXPECT_EQ(model->endpoint(), u"https://tools.example.com/mcp"_s);
    EXPECT_EQ(model->token(), QString());
    EXPECT_EQ(model->status(), u"Review the MCP endpoint below, enter your own token if needed, then connect."_s);

    // With neither slug nor endpoint the assignment is treated as an MCP server. Its missing
    // address overwrites the one filled in above, so the old endpoint is not paired with the new
    // name.
    rules(R"([{"when": {"path": "/dev/team"}, "body": {"email": "ana@team.dev", "assignments": [
        {"id": "n", "email": "ana@team.dev", "name": "No address"}]}}])");
    perform([this] { return model->loadTeam(); });
    model->completeAssignment(u"n"_s);
    ASSERT_TRUE(testsupport::waitUntil([this] { return !model->busy(); }));
    EXPECT_EQ(model->name(), u"No address"_s);
    EXPECT_EQ(model->endpoint(), QString());
}

// Dismiss posts exactly {} to the assignment's own path, its id one segment, then reloads.
TEST_F(TeamModelTest, DismissPostsAnEmptyObject)
{
    team("member");
    perform([this] { return model->load(); });
    model->dismissAssignment(u"g/1"_s);
    ASSERT_TRUE(testsupport::waitUntil([this] { return !model->busy(); }));
    EXPECT_EQ(model->status(), QString());
    const auto requests = devRequests();
    // The last request is the reload, so the dismissal is the one before it.
    const auto &dismissed = requests.at(requests.size() - 2);
    // The raw path is compared because decoding would turn %2F back into a slash, and the id g/1
    // would look like two segments.
    EXPECT_EQ(dismissed.rawPath, "/dev/team/assignments/g%2F1/dismiss");
    EXPECT_EQ(dismissed.body, "{}");
    EXPECT_EQ(ids(), QStringList{u"m1"_s});
}

TEST_F(TeamModelTest, ChatsPageByPageAndOneAsATranscript)
{
    team("owner");
    perform([this] { return model->load(); });
    model->readTeamChats(u"a+b@team.dev"_s);
    ASSERT_TRUE(testsupport::waitUntil([this] { return !model->busy(); }));
    EXPECT_EQ(model->status(), QString());
    // The plus sign must be sent as %2B, since a bare one in a query is commonly read as a space.
    // The cursor 0 asks for the first page.
    EXPECT_EQ(devRequests().last().rawQuery, "email=a%2Bb%40team.dev&after=0");
    EXPECT_EQ(model->teamChatTitle(), u"a+b@team.dev — read only"_s);
    // Only the row shows the substitute title; the chat itself keeps its empty one, as the list
    // compared below shows.
    EXPECT_EQ(model->teamChatRows().value(1).toMap().value(u"label"_s), u"Untitled chat"_s);
    EXPECT_TRUE(model->moreChats());
    // Two of the three chats have been read, so the next page starts after 2.
    EXPECT_EQ(model->chatCursor(), 2);

    // A cursor other than 0 adds to the list: c3 joins c1 and c2.
    perform([this] { return model->loadTeamChats(model->chatCursor()); });
    EXPECT_EQ(devRequests().last().rawQuery, "email=a%2Bb%40team.dev&after=2");
    EXPECT_EQ(model->teamChats(), (QList<DeveloperTeamChat>{{u"c1"_s, u"Release plan"_s}, {u"c2"_s, QString()}, {u"c3"_s, u"Retro"_s}}));
    EXPECT_FALSE(model->moreChats());

    perform([this] { return model->readTeamChat(u"c1"_s); });
    EXPECT_EQ(devRequests().last().rawQuery, "email=a%2Bb%40team.dev&id=c1");
    // Each message is its role and text, with a blank line between messages. The line break inside
    // the answer is kept as it is.
    EXPECT_EQ(model->teamChatText(), u"user: Plan the release.\n\nassistant: 1. Freeze\n2. Tag"_s);

    // A page without "cursor" keeps the cursor; a first page without one sets 0.
    rules(R"([{"when": {"path": "/dev/team/chats"}, "body": {"chats": [{"id": "c9", "title": "Again"}], "more": true}}])");
    perform([this] { return model->loadTeamChats(model->chatCursor()); });
    EXPECT_EQ(model->chatCursor(), 3);
    // The three chats read before and the one added. Loading from 0 below replaces them all with
    // that single chat.
    EXPECT_EQ(model->teamChats().size(), 4);
    perform([this] { return model->loadTeamChats(0); });
    EXPECT_EQ(model->chatCursor(), 0);
    EXPECT_EQ(model->teamChats().size(), 1);

    // A reply without "chat" empties the transcript without an error.
    perform([this] { return model->readTeamChat(u"c9"_s); });
    EXPECT_EQ(model->status(), QString());
    EXPECT_EQ(model->teamChatText(), QString());

    // Another member without chats: the heading says so; a failing first page keeps the old list.
    rules("[]");
    model->readTeamChats(u"olga@team.dev"_s);
    ASSERT_TRUE(testsupport::waitUntil([this] { return !model->busy(); }));
    EXPECT_EQ(model->teamChatTitle(), u"olga@team.dev — read only (no synced team chats)"_s);
    EXPECT_TRUE(model->teamChatRows().isEmpty());
    // Brings back a list of two chats under a+b's heading, for the failing load to leave in place.
    model->readTeamChats(u"a+b@team.dev"_s);
    ASSERT_TRUE(testsupport::waitUntil([this] { return !model->busy(); }));
    // The chat's id is a number, which makes the page unreadable.
    rules(R"([{"when": {"path": "/dev/team/chats"}, "body": {"chats": [{"id": 1}]}}])");
    model->readTeamChats(u"adam@team.dev"_s);
    ASSERT_TRUE(testsupport::waitUntil([this] { return !model->busy(); }));
    EXPECT_EQ(model->status(), u"The server's reply could not be read."_s);
    // The member changes as soon as the chats are asked for, but the heading and the list change
    // only when a page has been read. After a failure the heading still names the member whose
    // chats are shown.
    EXPECT_EQ(model->chatMember(), u"adam@team.dev"_s);
    EXPECT_EQ(model->teamChatTitle(), u"a+b@team.dev — read only"_s);
    EXPECT_EQ(model->teamChats().size(), 2);
}
