// The team's state, its notice, and its members with their roles.
#include "sync/ChatSync.h"
#include "team/DeveloperRequestError.h"
#include "team/DeveloperWorkspaceModel.h"
#include "team/TeamRules.h"

#include <QJsonArray>

using namespace Qt::StringLiterals;

namespace {
// The value under `key`, with a missing key read as an empty list; any other value is left to
// fail its decoding.
QJsonValue listOrEmpty(const QJsonObject &reply, QStringView key)
{
    return reply.contains(key) ? reply.value(key) : QJsonValue(QJsonArray());
}

// All or nothing: ["github", 3] gives an empty list, as does a value that is not an array. Unlike
// the lists read through listOrEmpty(), a malformed value here does not fail the load.
QStringList stringsOrNone(const QJsonValue &value)
{
    QStringList strings;
    const QJsonArray array = value.toArray();
    for (const QJsonValue &element : array) {
        if (!element.isString())
            return {};
        strings.append(element.toString());
    }
    return strings;
}
} // namespace

// Fields are set in order as they are decoded, so a malformed "members" or "assignments" list
// throws with the earlier fields already updated and the later ones unchanged. The methods that
// change the team end with this reload instead of editing the lists themselves.
QCoro::Task<> DeveloperWorkspaceModel::loadTeam()
{
    auto asking = call(u"/dev/team"_s, "GET");
    const QJsonObject team = co_await std::move(asking);
    const QJsonValue role = team.value(u"role");
    // A missing or non-text role falls back to "member", the role without management rights.
    setTeamRole(role.isString() ? role.toString() : u"member"_s);
    const QJsonValue notice = team.value(u"notice");
    setTeamNotice(notice.isString() ? notice.toString() : QString());
    // Only a JSON true counts as accepted; a missing key, 1 or "true" reads as not accepted.
    setTeamAccepted(team.value(u"accepted") == QJsonValue(true));

    std::optional<QList<DeveloperTeamPerson>> people = DeveloperRecords::people(listOrEmpty(team, u"members"));
    if (!people)
        throw DeveloperReplyError();
    setPeople(std::move(*people));
    const std::optional<QList<DeveloperAssignment>> assignments =
        DeveloperRecords::assignments(listOrEmpty(team, u"assignments"));
    if (!assignments)
        throw DeveloperReplyError();
    // Only the user's own: the reply names the user's address as the server knows it.
    QList<DeveloperAssignment> own;
    // Addresses are compared exactly, case included. Without an "email" in the reply no assignment
    // can be matched, and the user's list becomes empty.
    const QJsonValue email = team.value(u"email");
    if (email.isString()) {
        std::copy_if(assignments->cbegin(), assignments->cend(), std::back_inserter(own),
                     [&email](const DeveloperAssignment &assignment) { return assignment.email == email.toString(); });
    }
    setAssignments(std::move(own));
    setConnectorSlugs(stringsOrNone(team.value(u"connectors")));
    // Must follow setPeople(), because the earlier choice is judged against the new member list.
    setSelectedMember(TeamRules::selectedMemberAfter(m_selectedMember, m_people));
    // Without management rights no other member's chat stays on screen.
    if (m_teamRole == u"member"_s) {
        setTeamChats({});
        setTeamChatText(QString());
        setChatMember(QString());
    }
}

QCoro::Task<> DeveloperWorkspaceModel::acceptNotice()
{
    auto accepting = call(u"/dev/team/accept"_s, "POST", QJsonObject{{u"noticeVersion"_s, 1}});
    co_await std::move(accepting);
    auto loading = loadTeam();
    co_await std::move(loading);
    // Reached only when both the acceptance and the reload succeeded, as a failure in either
    // throws past it.
    if (m_services.sync)
        m_services.sync->syncNow();
}

// The typed text is split into a JSON array of addresses and sent in one request. The field is
// emptied only after that succeeds, so a refused list can be corrected and sent again.
QCoro::Task<> DeveloperWorkspaceModel::addMembers()
{
    const QJsonObject body{{u"action"_s, u"add"_s},
                           {u"emails"_s, QJsonArray::fromStringList(TeamRules::splitEmails(m_newEmails))}};
    auto adding = call(u"/dev/team/members"_s, "POST", body);
    co_await std::move(adding);
    setNewEmails(QString());
    auto loading = loadTeam();
    co_await std::move(loading);
}

// One request serves both actions, told apart by "action". The role is sent even for a removal,
// where confirmRemoval() passes "member".
QCoro::Task<> DeveloperWorkspaceModel::memberAction(QString action, QString email, QString role)
{
    const QJsonObject body{{u"action"_s, action}, {u"email"_s, email}, {u"role"_s, role}};
    auto asking = call(u"/dev/team/members"_s, "POST", body);
    co_await std::move(asking);
    auto loading = loadTeam();
    co_await std::move(loading);
}

void DeveloperWorkspaceModel::accept()
{
    perform([this] { return acceptNotice(); });
}

void DeveloperWorkspaceModel::addTypedMembers()
{
    perform([this] { return addMembers(); });
}

void DeveloperWorkspaceModel::changeRole(const QString &email)
{
    const DeveloperTeamPerson *person = personOf(email);
    if (!person)
        return;
    // The button toggles: "admin" becomes "member", and any other role becomes "admin". The new
    // role is settled from the list as shown at the click, before the action starts.
    const QString role = person->role == u"admin"_s ? u"member"_s : u"admin"_s;
    perform([this, email, role] { return memberAction(u"role"_s, email, role); });
}

// Keeps a copy of the person, so a reload that replaces m_people does not disturb the open dialog.
// An address not in the list leaves the pending removal as it was.
void DeveloperWorkspaceModel::askRemoval(const QString &email)
{
    if (const DeveloperTeamPerson *person = personOf(email))
        setRemovePerson(*person);
}

void DeveloperWorkspaceModel::confirmRemoval()
{
    // The member is the one the dialog named, whatever happens to the field meanwhile.
    const std::optional<DeveloperTeamPerson> person = m_removePerson;
    // Cleared before the request starts, which ends the pending state at once; a second
    // confirmation then finds nobody and sends nothing.
    setRemovePerson(std::nullopt);
    if (person) {
        const QString email = person->email;
        perform([this, email] { return memberAction(u"remove"_s, email, u"member"_s); });
    }
}

void DeveloperWorkspaceModel::cancelRemoval()
{
    setRemovePerson(std::nullopt);
}

// The pointer leads into m_people and holds only until that list changes, so callers copy what
// they need before starting an action. Null when no member has exactly this address.
const DeveloperTeamPerson *DeveloperWorkspaceModel::personOf(const QString &email) const
{
    const auto found = std::find_if(m_people.cbegin(), m_people.cend(),
                                    [&email](const DeveloperTeamPerson &person) { return person.email == email; });
    return found == m_people.cend() ? nullptr : &*found;
}
