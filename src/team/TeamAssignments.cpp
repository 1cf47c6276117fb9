// Connectors and custom MCP servers assigned to members, and the user's own assignments.
#include "team/DeveloperRequestError.h"
#include "team/DeveloperWorkspaceModel.h"
#include "team/TeamRules.h"
#include "team/WorkspaceRules.h"

#include <QDesktopServices>
#include <QPointer>

using namespace Qt::StringLiterals;

// Both assign methods post to the same path and differ in the body: "slug" names a connector here,
// while assignMcpToMember() sends "name" and "url". The reply's content is unused, so the team is
// reloaded to show the result; a failed call throws and skips the reload.
QCoro::Task<> DeveloperWorkspaceModel::assignConnectorToMember()
{
    const QJsonObject body{{u"email"_s, m_selectedMember}, {u"slug"_s, m_selectedConnector}};
    auto assigning = call(u"/dev/team/connectors"_s, "POST", body);
    co_await std::move(assigning);
    auto loading = loadTeam();
    co_await std::move(loading);
}

QCoro::Task<> DeveloperWorkspaceModel::assignMcpToMember()
{
    const QJsonObject body{{u"email"_s, m_selectedMember}, {u"name"_s, m_assignedName}, {u"url"_s, m_assignedEndpoint}};
    auto assigning = call(u"/dev/team/connectors"_s, "POST", body);
    co_await std::move(assigning);
    // Cleared only once the server has taken the assignment, so a refusal leaves the typed fields
    // for another try.
    setAssignedName(QString());
    setAssignedEndpoint(QString());
    auto loading = loadTeam();
    co_await std::move(loading);
}

QCoro::Task<> DeveloperWorkspaceModel::authorize(QString slug)
{
    // Calling an empty std::function would throw std::bad_function_call, so the missing service is
    // turned into a readable message first.
    if (!m_services.connectors.connect)
        throw VantryError(u"Connector sign-in is not available in this version of Vantry."_s);
    // The model can be destroyed while the registry's task is suspended. The QPointer is then
    // null, and throwing Gone ends the coroutine before it touches a member.
    QPointer<DeveloperWorkspaceModel> self(this);
    auto connecting = m_services.connectors.connect(slug);
    const QUrl page = co_await std::move(connecting);
    if (!self)
        throw Gone{};
    if (!TeamRules::connectorPageAccepted(page))
        throw DeveloperRequestError::failed(u"Invalid connector sign-in address."_s);
    // The address comes from a reply, so it reaches the browser only after the check above.
    QDesktopServices::openUrl(page);
    if (m_services.connectors.beginSignIn)
        m_services.connectors.beginSignIn(slug);
}

// Sends nothing: it fills the registration form, which connectServer() posts when the user
// connects. A missing endpoint becomes an empty field, and the token is emptied so that one typed
// for another server does not go to this one.
QCoro::Task<> DeveloperWorkspaceModel::setUpMcp(DeveloperAssignment assignment)
{
    setName(assignment.name);
    setEndpoint(assignment.endpoint.value_or(QString()));
    setToken(QString());
    setStatus(u"Review the MCP endpoint below, enter your own token if needed, then connect."_s);
    co_return;
}

QCoro::Task<> DeveloperWorkspaceModel::dismiss(QString id)
{
    // The id becomes part of the request path; when no path can be formed from it, the action
    // fails before a request goes out.
    const std::optional<QString> path = WorkspaceRules::segmentPath(u"/dev/team/assignments/", id, u"/dismiss");
    if (!path)
        throw DeveloperRequestError::noServer();
    auto dismissing = call(*path, "POST", QJsonObject{});
    co_await std::move(dismissing);
    auto loading = loadTeam();
    co_await std::move(loading);
}

void DeveloperWorkspaceModel::assignConnector()
{
    perform([this] { return assignConnectorToMember(); });
}

void DeveloperWorkspaceModel::assignMcp()
{
    perform([this] { return assignMcpToMember(); });
}

void DeveloperWorkspaceModel::completeAssignment(const QString &id)
{
    const auto found = std::find_if(m_assignments.cbegin(), m_assignments.cend(),
                                    [&id](const DeveloperAssignment &assignment) { return assignment.id == id; });
    if (found == m_assignments.cend())
        return;
    // Copied out of the list, because a team reload replaces m_assignments and would invalidate
    // the iterator.
    const DeveloperAssignment assignment = *found;
    // A slug makes it a connector, whatever else it names.
    if (assignment.slug) {
        const QString slug = *assignment.slug;
        // The lambda is no coroutine itself; authorize() takes the slug by value and keeps its own
        // copy across its suspensions.
        perform([this, slug] { return authorize(slug); });
    } else {
        perform([this, assignment] { return setUpMcp(assignment); });
    }
}

void DeveloperWorkspaceModel::dismissAssignment(const QString &id)
{
    perform([this, id] { return dismiss(id); });
}
