// The team section's state: plain setters, and the rows the sheet shows.
#include "team/DeveloperWorkspaceModel.h"
#include "team/StateValue.h"
#include "team/TeamRules.h"

using namespace Qt::StringLiterals;

QString DeveloperWorkspaceModel::teamHeading() const
{
    return u"Team settings · "_s + m_teamRole;
}

// An exact comparison with the one role that does not manage: "owner" and "admin" both give true.
bool DeveloperWorkspaceModel::managesTeam() const
{
    return m_teamRole != u"member"_s;
}

// Built anew on each call from m_people and m_teamRole, in the order of m_people. Nothing is
// cached, so whatever changes either of the two has to emit peopleChanged or the shown rows go
// stale.
QVariantList DeveloperWorkspaceModel::memberRows() const
{
    QVariantList rows;
    for (const DeveloperTeamPerson &person : m_people) {
        const TeamRules::MemberButtons buttons = TeamRules::memberButtons(m_teamRole, person.role);
        // The button's newRole is not part of the row. Code that acts on the button has to work
        // the role out again, for which memberButtons takes the same two roles.
        rows.append(QVariantMap{{u"email"_s, person.email},
                                {u"line"_s, TeamRules::memberLine(person)},
                                {u"roleLabel"_s, buttons.roleLabel},
                                {u"remove"_s, buttons.remove}});
    }
    return rows;
}

// Same order and length as memberRows, so an index into one list fits the other as long as
// m_people has not changed in between.
QStringList DeveloperWorkspaceModel::memberEmails() const
{
    QStringList emails;
    for (const DeveloperTeamPerson &person : m_people)
        emails.append(person.email);
    return emails;
}

// Empty while nobody is up for removal. setPeople does not itself clear m_removePerson, so after a
// reload the label still names the person chosen earlier.
QString DeveloperWorkspaceModel::removalLabel() const
{
    return m_removePerson ? u"Remove "_s + m_removePerson->email : QString();
}

QVariantList DeveloperWorkspaceModel::assignmentRows() const
{
    QVariantList rows;
    for (const DeveloperAssignment &assignment : m_assignments) {
        // Whether the assignment has a slug decides the action: with one the user authorizes an
        // account, without one the user sets the MCP up.
        rows.append(QVariantMap{{u"id"_s, assignment.id},
                                {u"name"_s, assignment.name},
                                {u"actionLabel"_s, assignment.slug ? u"Authorize my account"_s : u"Set up my MCP"_s}});
    }
    return rows;
}

QVariantList DeveloperWorkspaceModel::teamChatRows() const
{
    QVariantList rows;
    // Untitled chats all get the same label, so only the id tells such rows apart.
    for (const DeveloperTeamChat &chat : m_teamChats)
        rows.append(QVariantMap{{u"id"_s, chat.id}, {u"label"_s, TeamRules::chatLabel(chat.title)}});
    return rows;
}

void DeveloperWorkspaceModel::setTeamRole(const QString &role)
{
    // As in the other setters, the signals hang on assignChanged reporting a change and follow the
    // assignment, so a slot that reads the model back sees the new value.
    if (team::assignChanged(m_teamRole, role)) {
        Q_EMIT teamRoleChanged();
        // The row buttons follow the user's role.
        Q_EMIT peopleChanged();
    }
}

void DeveloperWorkspaceModel::setTeamNotice(const QString &notice)
{
    if (team::assignChanged(m_teamNotice, notice))
        Q_EMIT teamNoticeChanged();
}

void DeveloperWorkspaceModel::setTeamAccepted(bool accepted)
{
    if (team::assignChanged(m_teamAccepted, accepted))
        Q_EMIT teamAcceptedChanged();
}

// Replaces the whole list and leaves m_selectedMember alone, even when the new list lacks that
// e-mail. TeamRules::selectedMemberAfter works out who should be chosen then, and
// setSelectedMember stores it.
void DeveloperWorkspaceModel::setPeople(QList<DeveloperTeamPerson> people)
{
    if (team::assignChanged(m_people, std::move(people))) {
        // Sent first, so that a listener looking up the chosen member's place on the second signal
        // can already have the new list.
        Q_EMIT peopleChanged();
        // The picker's place of the chosen member moves with the list.
        Q_EMIT selectedMemberChanged();
    }
}

// Keeps the field's text as typed; cutting it into addresses is left to TeamRules::splitEmails.
void DeveloperWorkspaceModel::setNewEmails(const QString &emails)
{
    if (team::assignChanged(m_newEmails, emails))
        Q_EMIT newEmailsChanged();
}

// Passing no person withdraws the choice, and removalLabel turns empty with it.
void DeveloperWorkspaceModel::setRemovePerson(std::optional<DeveloperTeamPerson> person)
{
    if (team::assignChanged(m_removePerson, std::move(person)))
        Q_EMIT removePersonChanged();
}

// The e-mail is not checked against m_people; the caller has to pass a listed one, or an empty
// string for none.
void DeveloperWorkspaceModel::setSelectedMember(const QString &email)
{
    if (team::assignChanged(m_selectedMember, email))
        Q_EMIT selectedMemberChanged();
}

void DeveloperWorkspaceModel::setConnectorSlugs(QStringList slugs)
{
    if (team::assignChanged(m_connectorSlugs, std::move(slugs))) {
        Q_EMIT connectorSlugsChanged();
        // Sent although m_selectedConnector keeps its value: as with the chosen member, its place
        // in the list may have moved.
        Q_EMIT selectedConnectorChanged();
    }
}

// Not checked against m_connectorSlugs, so a slug that is not in the list is stored as well.
void DeveloperWorkspaceModel::setSelectedConnector(const QString &slug)
{
    if (team::assignChanged(m_selectedConnector, slug))
        Q_EMIT selectedConnectorChanged();
}

void DeveloperWorkspaceModel::setAssignedName(const QString &name)
{
    if (team::assignChanged(m_assignedName, name))
        Q_EMIT assignedNameChanged();
}

void DeveloperWorkspaceModel::setAssignedEndpoint(const QString &endpoint)
{
    if (team::assignChanged(m_assignedEndpoint, endpoint))
        Q_EMIT assignedEndpointChanged();
}

void DeveloperWorkspaceModel::setAssignments(QList<DeveloperAssignment> assignments)
{
    if (team::assignChanged(m_assignments, std::move(assignments)))
        Q_EMIT assignmentsChanged();
}

// Changes the member only. The chats, cursor, title and text of the member before stay until their
// own setters are called, so a switch has to reset them too.
void DeveloperWorkspaceModel::setChatMember(const QString &email)
{
    if (team::assignChanged(m_chatMember, email))
        Q_EMIT chatMemberChanged();
}

void DeveloperWorkspaceModel::setTeamChatTitle(const QString &title)
{
    if (team::assignChanged(m_teamChatTitle, title))
        Q_EMIT teamChatTitleChanged();
}

// Replaces the list rather than adding to it: to show a further page, pass the chats already held
// followed by the new ones.
void DeveloperWorkspaceModel::setTeamChats(QList<DeveloperTeamChat> chats)
{
    if (team::assignChanged(m_teamChats, std::move(chats)))
        Q_EMIT teamChatsChanged();
}

// The cursor, the chats and the flag for more chats each signal on their own. A slot run by one of
// them may still see the older values of those not yet set.
void DeveloperWorkspaceModel::setChatCursor(qint64 cursor)
{
    if (team::assignChanged(m_chatCursor, cursor))
        Q_EMIT chatCursorChanged();
}

void DeveloperWorkspaceModel::setMoreChats(bool more)
{
    if (team::assignChanged(m_moreChats, more))
        Q_EMIT moreChatsChanged();
}

void DeveloperWorkspaceModel::setTeamChatText(const QString &text)
{
    if (team::assignChanged(m_teamChatText, text))
        Q_EMIT teamChatTextChanged();
}
