#pragma once

#include "WorkspaceFixture.h"

#include "platform/UserDefaults.h"
#include "store/ChatStore.h"
#include "store/ModelContainer.h"
#include "support/TestEnvironment.h"
#include "sync/ChatSync.h"

#include <QSignalSpy>

#include <chrono>

// A team at the stand-in: the signed-in user is ana@team.dev with `role`, beside an owner, an
// administrator and two members (one not yet signed in); a sync engine of its own counts rounds.
class TeamFixture : public WorkspaceFixture
{
public:
    TeamFixture()
    {
        sync.setServer(ChatSyncAPI::Server{m_server.baseUrl().toString(), &signIn, &m_network});
        sync.setStore(&store);
        model = makeTeamModel();
    }

    // The callbacks capture this fixture, so a model made here must not be used after the fixture
    // is gone.
    [[nodiscard]] std::unique_ptr<DeveloperWorkspaceModel> makeTeamModel()
    {
        return std::make_unique<DeveloperWorkspaceModel>(DeveloperWorkspaceModel::Services{
            &m_network, &signIn, m_server.baseUrl().toString(), QStringLiteral("127.0.0.1"), &sync,
            DeveloperWorkspaceModel::ConnectorSignIn{
                [this](QString slug) { return signInPage(std::move(slug)); },
                [this](QString slug) { awaiting.append(slug); }}});
    }

    // Scripts the team with the user in `role` (none: the reply has no "role").
    void team(const QByteArray &role, const QByteArray &more = {})
    {
        // An empty role drops "role" from the user's own entry, while the member list still shows
        // ana as "member". `more` is pasted in just before the closing brace, so it has to begin
        // with a comma.
        script(R"({"users": {"standin-google-user": {"team": true, "email": "ana@team.dev")"
               + (role.isEmpty() ? QByteArray() : R"(, "role": ")" + role + '"') + R"(}},
            "notice": "Owners and administrators of Acme can read chats you sync from now on.",
            "members": [{"email": "olga@team.dev", "role": "owner", "signed_in": 1},
                        {"email": "ana@team.dev", "role": ")" + (role.isEmpty() ? "member" : role) + R"(", "signed_in": 1},
                        {"email": "adam@team.dev", "role": "admin", "signed_in": 1},
                        {"email": "a+b@team.dev", "role": "member", "signed_in": 0}],
            "assignments": [{"id": "g/1", "email": "ana@team.dev", "name": "GitHub", "slug": "github"},
                            {"id": "m1", "email": "ana@team.dev", "name": "Build tools", "endpoint": "https://tools.example.com/mcp"},
                            {"id": "o1", "email": "adam@team.dev", "name": "Linear", "slug": "linear"}],
            "connectors": ["linear", "notion"],
            "chats": {"a+b@team.dev": [{"id": "c1", "title": "Release plan", "messages": [{"role": "user", "text": "Plan the release."}, {"role": "assistant", "text": "1. Freeze\n2. Tag"}]},
                                       {"id": "c2", "title": "", "messages": []},
                                       {"id": "c3", "title": "Retro", "messages": [{"role": "user", "text": "What went well?"}]}]},
            "chatPageSize": 2)" + more + "}");
    }

    // What the connector registry would answer: the page scripted for the slug.
    QCoro::Task<QUrl> signInPage(QString slug)
    {
        asked.append(slug);
        // A slug without a scripted page yields an empty QUrl.
        co_return pages.value(slug);
    }

    testsupport::TempHome home;
    // Declaration order matters from here on: the defaults need `home`, the store needs the
    // container's context, the engine needs the defaults, and the spy needs the engine.
    UserDefaults defaults{home.file(QStringLiteral("defaults.conf"))};
    ModelContainer container{StoreConfiguration{}};
    ChatStore store{&container.mainContext()};
    ChatSync sync{signIn, defaults, std::chrono::milliseconds(0)};
    QSignalSpy rounds{&sync, &ChatSync::roundStarted};
    QHash<QString, QUrl> pages;
    QStringList asked;
    QStringList awaiting;
};
