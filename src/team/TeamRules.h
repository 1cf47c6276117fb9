#pragma once

#include "team/DeveloperRecords.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

// The team section's decisions that need no server: which buttons a member row shows, how the
// add-members field splits, which member stays chosen, the team-chat paths and the transcript.
namespace TeamRules {

// What a member row offers to a user of `teamRole`. Roles compare exactly, case included.
struct MemberButtons {
    // The role button's label ("Make member" or "Make administrator"), empty for none.
    QString roleLabel;
    // The role that button asks for.
    QString newRole;
    bool remove = false;
    bool operator==(const MemberButtons &) const = default;
};
[[nodiscard]] MemberButtons memberButtons(const QString &teamRole, const QString &memberRole);

// The member's e-mail, " · ", the role, and " · awaiting sign-in" unless signed_in is exactly 1.
[[nodiscard]] QString memberLine(const DeveloperTeamPerson &person);

// The add-members field cut at commas, semicolons and line feeds, each piece trimmed, empty
// pieces dropped; typed order and duplicates kept.
[[nodiscard]] QStringList splitEmails(const QString &typed);

// The chosen member after a reload: kept while listed, else the first member, else "".
[[nodiscard]] QString selectedMemberAfter(const QString &selected, const QList<DeveloperTeamPerson> &people);

// "/dev/team/chats?" with "email" and either "id" (one chat) or "after" (a page from the cursor),
// each value percent-encoded whole, "+" included.
[[nodiscard]] QString chatPath(const QString &member, const std::optional<QString> &id, qint64 cursor);

// The heading of a member's chats: the e-mail, " — read only", and " (no synced team chats)"
// when the list is empty.
[[nodiscard]] QString chatsTitle(const QString &member, bool empty);
// A chat's button label: its title, or "Untitled chat".
[[nodiscard]] QString chatLabel(const QString &title);

// The transcript of a one-chat reply: "role: text" per message, separated by a blank line; empty
// when the reply holds no list of message objects.
[[nodiscard]] QString transcript(const QJsonObject &reply);

// Whether a connector's sign-in page may open: https, without a user name or password.
[[nodiscard]] bool connectorPageAccepted(const QUrl &page);

} // namespace TeamRules
