// The developer workspace routes under "/dev": whether the user's organisation has a team, the
// user's MCP servers, and the team's members, connector assignments and synced chats.
#include "StandinServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>

using namespace Qt::StringLiterals;
using httpkit::RecordedRequest;

namespace {
// The one path segment that follows `prefix` in the path as sent (and precedes `suffix`),
// decoded; none when the rest is not exactly one segment.
std::optional<QString> segmentAfter(const QByteArray &rawPath, const QByteArray &prefix, const QByteArray &suffix = {})
{
    // The size test rules out an empty segment and a prefix and suffix that overlap. For
    // "/dev/team/assignments/asg-3/dismiss" the prefix takes 22 bytes and the suffix 8 of 35,
    // leaving the 5 of "asg-3".
    if (!rawPath.startsWith(prefix) || !rawPath.endsWith(suffix) || rawPath.size() <= prefix.size() + suffix.size())
        return std::nullopt;
    const QByteArray segment = rawPath.mid(prefix.size(), rawPath.size() - prefix.size() - suffix.size());
    // Looks for a slash before decoding, so an encoded one belongs to the segment: "a%2Fb" is one
    // segment and gives "a/b".
    if (segment.contains('/'))
        return std::nullopt;
    return QString::fromUtf8(QByteArray::fromPercentEncoding(segment));
}

// A query read the way web servers read a form: "+" is a space, then percent-decoding.
QHash<QString, QString> formQuery(const QByteArray &rawQuery)
{
    // When a name is repeated, its last value stays.
    QHash<QString, QString> items;
    const QList<QByteArray> pairs = rawQuery.split('&');
    for (const QByteArray &pair : pairs) {
        if (pair.isEmpty())
            continue;
        // Splits at the first "=" only, so "a=b=c" gives "b=c" for "a". A name without "=" is kept
        // with a null value, and contains() still finds it.
        const qsizetype equals = pair.indexOf('=');
        const auto decode = [](QByteArray text) {
            // Has to come before percent-decoding, or an encoded plus would turn into a space:
            // "a+b%2Bc" gives "a b+c".
            text.replace('+', ' ');
            return QString::fromUtf8(QByteArray::fromPercentEncoding(text));
        };
        items.insert(decode(pair.left(equals < 0 ? pair.size() : equals)),
                     equals < 0 ? QString() : decode(pair.mid(equals + 1)));
    }
    return items;
}

// The position of the first object whose `key` holds exactly this text, case included, or -1.
qsizetype indexWhere(const QJsonArray &array, const QString &key, const QString &value)
{
    for (qsizetype i = 0; i < array.size(); ++i) {
        if (array.at(i).toObject().value(key).toString() == value)
            return i;
    }
    return -1;
}
} // namespace

// The slash in the prefix keeps a path such as "/developer" from counting as a workspace route.
bool StandinServer::isDevRoute(const RecordedRequest &request)
{
    return request.path == u"/dev"_s || request.path.startsWith(u"/dev/"_s);
}

// Sets `user` to the token's "sub" only when the request passes; on a refusal it is left
// untouched.
std::optional<StandinServer::Answer> StandinServer::checkDevSigned(const RecordedRequest &request, QString *user) const
{
    if (auto refused = checkSigned(request))
        return refused;
    const QByteArray authorization = request.header("Authorization");
    *user = m_jwt.verify(QString::fromLatin1(authorization.mid(7)))->value(u"sub"_s).toString();
    return std::nullopt;
}

// Serves the user's own MCP servers here and hands the team paths to devTeam(). The caller has
// already checked the signature and ruled out a scripted answer.
StandinServer::Answer StandinServer::devRoute(const RecordedRequest &request, const QString &user)
{
    const QByteArray &method = request.method;
    if (request.path == u"/dev"_s && method == "GET") {
        // The reply tells only whether there is a team: an empty object for yes, null for no. The
        // details come from "/dev/team".
        const bool team = m_dev.users.value(user).team;
        return json(200, QJsonObject{{u"team"_s, team ? QJsonValue(QJsonObject{}) : QJsonValue(QJsonValue::Null)}});
    }
    if (request.path == u"/dev/mcp"_s && method == "GET")
        return json(200, QJsonObject{{u"connections"_s, m_dev.mcp.value(user)}});
    if (request.path == u"/dev/mcp"_s && method == "POST")
        return devRegister(request, user);
    // Takes each DELETE below "/dev", so none reaches devTeam(). A path other than "/dev/mcp/"
    // with one segment gives no id and ends in the 404.
    if (method == "DELETE") {
        const std::optional<QString> id = segmentAfter(request.rawPath, "/dev/mcp/");
        QJsonArray &servers = m_dev.mcp[user];
        const qsizetype at = id ? indexWhere(servers, u"id"_s, *id) : -1;
        if (at < 0)
            return error(404, u"There is no such MCP server."_s);
        servers.removeAt(at);
        Answer removed;
        removed.status = 204;
        // Status 204 has no content, so send() is told to leave the content type out.
        removed.contentType.clear();
        return removed;
    }
    if (request.path.startsWith(u"/dev/team"_s))
        return devTeam(request, user);
    return error(404, u"The stand-in has no route for "_s + QString::fromLatin1(method) + u' ' + request.path + u'.');
}

StandinServer::Answer StandinServer::devRegister(const RecordedRequest &request, const QString &user)
{
    const QJsonObject body = request.json().object();
    // "oauth" has to be the JSON value true; the text "true" or the number 1 is refused.
    if (!body.value(u"name"_s).isString() || !body.value(u"url"_s).isString() || !body.value(u"token"_s).isString()
        || body.value(u"oauth"_s) != QJsonValue(true))
        return error(400, u"A registration needs \"name\", \"url\", \"token\" (text) and \"oauth\": true."_s);
    const QString url = body.value(u"url"_s).toString();
    if (!url.startsWith(u"https://"_s))
        return error(400, u"Only HTTPS Streamable HTTP endpoints can be registered."_s);
    // In this mode nothing is added to the user's list; the reply only names a page to open. The
    // counter gives each page its own state, such as "s1".
    if (m_dev.mcpSignIn) {
        const QString page = baseUrl().toString() + u"/auth/mcp/higgsfield/start?state=s"_s
            + QString::number(++m_devCount);
        return json(200, QJsonObject{{u"authorizationUrl"_s, page}});
    }
    // m_devCount is shared by sign-in states, server ids and assignment ids, so no number is used
    // twice: a first registration "mcp-1" may be followed by the assignment "asg-2". The token was
    // required above but is not stored or returned.
    const QJsonObject connection{{u"id"_s, u"mcp-"_s + QString::number(++m_devCount)},
                                 {u"name"_s, body.value(u"name"_s)},
                                 {u"endpoint"_s, url}};
    m_dev.mcp[user].append(connection);
    return json(200, QJsonObject{{u"connection"_s, connection}});
}

// The same fixed page for each request; the "state" in its address is not read.
StandinServer::Answer StandinServer::mcpSignInPage() const
{
    Answer page;
    page.contentType = "text/html; charset=utf-8";
    page.body = "<!doctype html><title>Higgsfield sign-in</title><p>Stand-in Higgsfield sign-in.</p>";
    return page;
}

StandinServer::Answer StandinServer::devTeam(const RecordedRequest &request, const QString &user)
{
    const DevUser me = m_dev.users.value(user);
    // Comes before all path checks, so a user without a team gets this same 404 for each team
    // path.
    if (!me.team)
        return error(404, u"Your organisation has no team workspace."_s);
    const QByteArray &method = request.method;
    const QString &path = request.path;
    const QJsonObject body = request.json().object();
    // Decides who may change members, assign connectors and read team chats. The overview,
    // accepting the notice and dismissing one's own assignment are open to the whole team.
    const bool manages = me.role == u"owner"_s || me.role == u"admin"_s;
    if (path == u"/dev/team"_s && method == "GET") {
        QJsonObject reply{{u"notice"_s, m_dev.notice},
                          {u"accepted"_s, m_devAccepted.contains(user)},
                          {u"members"_s, m_dev.members},
                          {u"assignments"_s, m_dev.assignments},
                          {u"connectors"_s, m_dev.connectors}};
        // Role and email are left out of the reply when unset, not sent as empty text.
        if (!me.role.isEmpty())
            reply.insert(u"role"_s, me.role);
        if (!me.email.isEmpty())
            reply.insert(u"email"_s, me.email);
        return json(200, reply);
    }
    if (path == u"/dev/team/chats"_s && method == "GET")
        return manages ? devTeamChats(request) : error(403, u"Only owners and administrators read team chats."_s);
    // Both GET routes are handled above, so what follows can take the method to be POST.
    if (method != "POST")
        return error(404, u"The stand-in has no route for "_s + QString::fromLatin1(method) + u' ' + path + u'.');
    if (path == u"/dev/team/accept"_s) {
        // Compares the whole object, so another version or any additional key is refused.
        if (body != QJsonObject{{u"noticeVersion"_s, 1}})
            return error(400, u"Accept the current notice: {\"noticeVersion\": 1}."_s);
        // Remembered by user id in a set, so accepting twice changes nothing. Setting a new script
        // clears it.
        m_devAccepted.insert(user);
        return json(200, {});
    }
    if (path == u"/dev/team/members"_s) {
        if (!manages)
            return error(403, u"Only owners and administrators manage members."_s);
        return devMembers(body);
    }
    if (path == u"/dev/team/connectors"_s) {
        if (!manages)
            return error(403, u"Only owners and administrators assign connectors."_s);
        const QString email = body.value(u"email"_s).toString();
        // An assignment can only name a current member, as dismissing it later depends on that
        // email.
        if (indexWhere(m_dev.members, u"email"_s, email) < 0)
            return error(400, u"Choose a member of the team."_s);
        // The number is taken before the rest is checked, so a refused request leaves a gap in the
        // ids.
        QJsonObject assignment{{u"id"_s, u"asg-"_s + QString::number(++m_devCount)}, {u"email"_s, email}};
        // A "slug" wins when a "url" is sent as well, and also serves as the name. A custom server
        // has "endpoint" in place of "slug" and takes its name from the request.
        if (body.value(u"slug"_s).isString()) {
            assignment.insert(u"name"_s, body.value(u"slug"_s));
            assignment.insert(u"slug"_s, body.value(u"slug"_s));
        } else if (body.value(u"url"_s).toString().startsWith(u"https://"_s)) {
            assignment.insert(u"name"_s, body.value(u"name"_s));
            assignment.insert(u"endpoint"_s, body.value(u"url"_s));
        } else {
            return error(400, u"Assign a connector, or a custom MCP server with an HTTPS address."_s);
        }
        m_dev.assignments.append(assignment);
        return json(200, {});
    }
    if (const auto id = segmentAfter(request.rawPath, "/dev/team/assignments/", "/dismiss")) {
        const qsizetype at = indexWhere(m_dev.assignments, u"id"_s, *id);
        // Somebody else's assignment gets the same 404 as a missing one, so the reply does not
        // reveal that it exists.
        if (at < 0 || m_dev.assignments.at(at).toObject().value(u"email"_s).toString() != me.email)
            return error(404, u"There is no such assignment of yours."_s);
        m_dev.assignments.removeAt(at);
        return json(200, {});
    }
    return error(404, u"The stand-in has no route for POST "_s + path + u'.');
}

// Changes the member list that "/dev/team" shows. The caller has already checked that the user may
// manage it.
StandinServer::Answer StandinServer::devMembers(const QJsonObject &body)
{
    const QString action = body.value(u"action"_s).toString();
    if (action == u"add"_s) {
        const QJsonArray emails = body.value(u"emails"_s).toArray();
        for (const QJsonValue &email : emails) {
            // Members already listed are skipped and keep their role. As each new one is appended
            // before the next is looked up, an email given twice in one request is added once.
            if (indexWhere(m_dev.members, u"email"_s, email.toString()) < 0) {
                m_dev.members.append(
                    QJsonObject{{u"email"_s, email.toString()}, {u"role"_s, u"member"_s}, {u"signed_in"_s, 0}});
            }
        }
        return json(200, {});
    }
    // Both remaining actions need an existing member, so an unknown person gives 404 even when the
    // action is unknown too.
    const qsizetype at = indexWhere(m_dev.members, u"email"_s, body.value(u"email"_s).toString());
    if (at < 0)
        return error(404, u"That person is not a member of the team."_s);
    if (action == u"remove"_s) {
        m_dev.members.removeAt(at);
        return json(200, {});
    }
    if (action == u"role"_s) {
        // toObject() gives a copy, so the edited member has to be put back with replace().
        // Permissions in devTeam() are read from m_dev.users, which this does not touch.
        QJsonObject member = m_dev.members.at(at).toObject();
        member.insert(u"role"_s, body.value(u"role"_s));
        m_dev.members.replace(at, member);
        return json(200, {});
    }
    return error(400, u"Unknown member action."_s);
}

// Answers in one of two ways: with "id" the messages of one chat, with "after" a page of ids and
// titles. An email without chats reads as an empty list.
StandinServer::Answer StandinServer::devTeamChats(const RecordedRequest &request) const
{
    const QHash<QString, QString> query = formQuery(request.rawQuery);
    const QJsonArray chats = m_dev.chats.value(query.value(u"email"_s));
    if (query.contains(u"id"_s)) {
        if (query.contains(u"after"_s))
            return error(400, u"Ask for a page or for one chat, not both."_s);
        const qsizetype at = indexWhere(chats, u"id"_s, query.value(u"id"_s));
        if (at < 0)
            return error(404, u"There is no such chat."_s);
        const QJsonObject chat = chats.at(at).toObject();
        return json(200, QJsonObject{{u"chat"_s, QJsonObject{{u"messages"_s, chat.value(u"messages"_s)}}}});
    }
    bool number = false;
    const int after = query.value(u"after"_s).toInt(&number);
    // A missing "after" fails the number test as well, so the first page has to be asked for with
    // after=0.
    if (!number || after < 0)
        return error(400, u"A page needs \"after\"."_s);
    QJsonArray page;
    // "after" is a position in the list, not an id. With 5 chats and a page size of 2, after=2
    // gives the chats at 2 and 3, cursor 4 and "more" true; after=4 gives the last one, cursor 5
    // and "more" false. A start beyond the end gives an empty page.
    for (qsizetype i = after; i < chats.size() && page.size() < m_dev.chatPageSize; ++i) {
        const QJsonObject chat = chats.at(i).toObject();
        page.append(QJsonObject{{u"id"_s, chat.value(u"id"_s)}, {u"title"_s, chat.value(u"title"_s)}});
    }
    const qsizetype next = after + page.size();
    return json(200, QJsonObject{{u"chats"_s, page}, {u"cursor"_s, next}, {u"more"_s, next < chats.size()}});
}
