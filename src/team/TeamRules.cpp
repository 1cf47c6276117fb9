/*
 * Plain functions from their arguments to a label, a list or a yes or no; none keeps state or
 * signals, so they can be called in any order. DeveloperWorkspaceModel builds its member rows from
 * memberButtons and memberLine, and its chat rows from chatLabel.
 */
#include "team/TeamRules.h"

#include "core/Json.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace TeamRules {

MemberButtons memberButtons(const QString &teamRole, const QString &memberRole)
{
    const bool admin = memberRole == u"admin"_s;
    // Tested before the user's own role, so an owner's row has no buttons even when an owner looks
    // at it.
    if (memberRole == u"owner"_s)
        return {};
    if (teamRole == u"owner"_s) {
        // For an owner looking at an "admin" row this gives "Make member", "member" and removal; a
        // row with a role other than admin or owner is offered "admin".
        return admin ? MemberButtons{u"Make member"_s, u"member"_s, true}
                     : MemberButtons{u"Make administrator"_s, u"admin"_s, true};
    }
    return MemberButtons{{}, {}, memberRole == u"member"_s};
}

QString memberLine(const DeveloperTeamPerson &person)
{
    QString line = person.email + u" · "_s + person.role;
    if (person.signedIn != 1)
        line += u" · awaiting sign-in"_s;
    return line;
}

QStringList splitEmails(const QString &typed)
{
    // A carriage return is no separator, but trimming below takes it off, so lines ending in CR LF
    // split cleanly: "a, b;;c" gives a, b and c.
    static const QRegularExpression separators(u"[,;\\n]"_s);
    QStringList emails;
    const QStringList pieces = typed.split(separators);
    for (const QString &piece : pieces) {
        const QString trimmed = piece.trimmed();
        if (!trimmed.isEmpty())
            emails.append(trimmed);
    }
    return emails;
}

QString selectedMemberAfter(const QString &selected, const QList<DeveloperTeamPerson> &people)
{
    const bool listed = std::any_of(people.cbegin(), people.cend(),
                                    [&selected](const DeveloperTeamPerson &person) { return person.email == selected; });
    if (listed)
        return selected;
    return people.isEmpty() ? QString() : people.first().email;
}

QString chatPath(const QString &member, const std::optional<QString> &id, qint64 cursor)
{
    // Percent-encoding leaves only ASCII, so reading it as Latin-1 loses nothing. An "&" inside a
    // value becomes "%26" and can't start a new parameter.
    const auto encoded = [](const QString &value) { return QString::fromLatin1(QUrl::toPercentEncoding(value)); };
    QString path = u"/dev/team/chats?email="_s + encoded(member);
    // With an id the cursor is ignored. An id that is set but empty still asks by "id".
    if (id)
        path += u"&id="_s + encoded(*id);
    else
        path += u"&after="_s + QString::number(cursor);
    return path;
}

QString chatsTitle(const QString &member, bool empty)
{
    return member + u" — read only"_s + (empty ? u" (no synced team chats)"_s : QString());
}

QString chatLabel(const QString &title)
{
    return title.isEmpty() ? u"Untitled chat"_s : title;
}

QString transcript(const QJsonObject &reply)
{
    // A missing or mistyped "chat" turns into an empty object here, so it ends in the same empty
    // result as missing messages.
    const std::optional<QJsonArray> messages =
        json::objectArray(reply.value(u"chat").toObject().value(u"messages"));
    if (!messages)
        return {};
    QStringList lines;
    for (const QJsonValue &message : *messages) {
        const QJsonObject object = message.toObject();
        // A missing role or text reads as an empty string: the message keeps its place, for
        // example as "user: ".
        lines.append(object.value(u"role").toString() + u": "_s + object.value(u"text").toString());
    }
    return lines.join(u"\n\n"_s);
}

bool connectorPageAccepted(const QUrl &page)
{
    // QUrl gives the scheme in lower case, so "HTTPS" passes too; an empty URL is not valid and is
    // refused.
    return page.isValid() && page.scheme() == u"https"_s && page.userInfo().isEmpty();
}

} // namespace TeamRules
