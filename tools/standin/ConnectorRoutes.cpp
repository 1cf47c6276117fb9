// The connector routes: each user's connector list, the tool list and running a tool, with a
// confirmation step where the script asks for one; a connector's sign-in through a page of the
// stand-in's own, and unlinking it.
#include "StandinServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrlQuery>
#include <QUuid>

#include <optional>

using namespace Qt::StringLiterals;
using httpkit::RecordedRequest;

namespace {
// The slug of "/connectors/<slug><suffix>", read from the path as sent: one segment, decoded.
std::optional<QString> slugSegment(const QByteArray &rawPath, const QByteArray &suffix)
{
    const QByteArray prefix = "/connectors/";
    if (!rawPath.startsWith(prefix) || !rawPath.endsWith(suffix))
        return std::nullopt;
    // The middle of the path is its length less prefix and suffix: "/connectors/a%20b/connect" has
    // 25 bytes, so with a prefix of 12 and a suffix of 8 the 5 bytes "a%20b" remain, which decode
    // to "a b".
    const QByteArray segment = rawPath.mid(prefix.size(), rawPath.size() - prefix.size() - suffix.size());
    // Tested before decoding, so a literal slash means another route while an encoded one belongs
    // to the slug: "a%2Fb" passes and becomes "a/b".
    if (segment.isEmpty() || segment.contains('/'))
        return std::nullopt;
    return QUrl::fromPercentEncoding(segment);
}

std::optional<QString> connectSlug(const RecordedRequest &request)
{
    return request.method == "POST" ? slugSegment(request.rawPath, "/connect") : std::nullopt;
}

std::optional<QString> disconnectSlug(const RecordedRequest &request)
{
    return request.method == "DELETE" ? slugSegment(request.rawPath, "") : std::nullopt;
}

// The index of the connector in the list, or -1.
qsizetype indexOf(const QJsonArray &list, const QString &slug)
{
    // The first match wins, so a second record with the same slug is never reached through its
    // slug.
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (list.at(i).toObject().value(u"slug"_s).toString() == slug)
            return i;
    }
    return -1;
}

void setConnected(QJsonArray &list, qsizetype index, bool connected)
{
    // Reading from a QJsonArray yields a copy, so the changed record has to be put back with
    // replace(). The index must be a valid one: callers rule out -1 first.
    QJsonObject record = list.at(index).toObject();
    record.insert(u"connected"_s, connected);
    record.insert(u"status"_s, connected ? u"Connected"_s : u"Not connected"_s);
    list.replace(index, record);
}
} // namespace

// Has to accept the same requests that connectorRoute() can tell apart, because that method tests
// no methods for the plain paths and takes whatever is left as a tool call.
bool StandinServer::isConnectorRoute(const RecordedRequest &request)
{
    return (request.method == "GET" && (request.path == u"/connectors"_s || request.path == u"/tools"_s))
        || (request.method == "POST" && request.path == u"/tools/execute"_s) || connectSlug(request)
        || disconnectSlug(request);
}

// Returns nothing when the request passes, and only then is `user` written; otherwise the answer
// is the refusal to send and `user` keeps its old value.
std::optional<StandinServer::Answer> StandinServer::checkConnectorSigned(const RecordedRequest &request,
                                                                         QString *user) const
{
    const QByteArray authorization = request.header("Authorization");
    // 7 is the length of "Bearer " with its space. A missing header or another scheme ends up as
    // no claims, the same as a forged or expired token.
    const auto claims = authorization.startsWith("Bearer ")
        ? m_jwt.verify(QString::fromLatin1(authorization.mid(7)))
        : std::nullopt;
    if (!claims)
        return error(401, u"Sign in again: the request carries no live token of this server."_s);
    // A prefix test, so "application/json; charset=utf-8" passes too. It holds for the GET and
    // DELETE routes as well, whose calls must also carry the type.
    if (!request.header("Content-Type").startsWith("application/json"))
        return error(400, u"The request is not marked as JSON."_s);
    // Connector calls carry exactly the token and the content type; the chat client's header does
    // not belong here.
    if (request.hasHeader("X-Vantry-Client"))
        return error(400, u"Connector requests carry no client header."_s);
    *user = claims->value(u"sub"_s).toString();
    return std::nullopt;
}

// Expects a request that isConnectorRoute() accepted and the user that checkConnectorSigned()
// wrote. The slug routes are tried first, then the fixed paths.
StandinServer::Answer StandinServer::connectorRoute(const RecordedRequest &request, const QString &user)
{
    if (const auto slug = connectSlug(request))
        return connectStart(*slug, request, user);
    if (const auto slug = disconnectSlug(request))
        return disconnectConnector(*slug, user);
    if (request.path == u"/connectors"_s)
        return connectorList(user);
    if (request.path == u"/tools"_s)
        return json(200, QJsonObject{{u"tools"_s, m_connectors.tools}});

    // Only POST "/tools/execute" is left at this point.
    const QJsonObject body = request.json().object();
    const QString tool = body.value(u"tool"_s).toString();
    if (!body.value(u"arguments"_s).isObject())
        return error(400, u"A tool call needs \"tool\" (text) and \"arguments\" (an object)."_s);
    const auto action = m_connectors.actions.constFind(tool);
    if (action == m_connectors.actions.cend())
        return error(404, u"There is no tool named "_s + tool + u'.');
    // Only the JSON value true confirms; a missing key, 1 or the text "true" gets the question
    // again. Nothing is remembered between calls, so the caller must send the tool and its
    // arguments anew along with the confirmation.
    if (action->confirmSummary && body.value(u"confirmed"_s) != QJsonValue(true)) {
        return json(200, QJsonObject{{u"requiresConfirmation"_s, true},
                                     {u"summary"_s, *action->confirmSummary},
                                     {u"risk"_s, action->confirmRisk}});
    }
    // A tool's own failure still answers 200: the call went through and the tool reported the
    // error. It takes precedence over any data in the script.
    if (action->error)
        return json(200, QJsonObject{{u"error"_s, *action->error}});
    return json(200, QJsonObject{{u"data"_s, action->data}});
}

// Listing is also what moves a finished sign-in forward: each call counts down the user's waiting
// connectors before the reply is built. With a count of 3, two lists show the old state and the
// third shows the connector connected; with 1 the very next list does.
StandinServer::Answer StandinServer::connectorList(const QString &user)
{
    // References, since both the records and the counts are changed in place; a user not seen
    // before gets empty entries.
    QJsonArray &list = m_connectors.connectorsByUser[user];
    QHash<QString, int> &waiting = m_listsUntilConnected[user];
    for (auto it = waiting.begin(); it != waiting.end();) {
        const qsizetype index = indexOf(list, it.key());
        // The count drops before it is tested. An entry whose connector is no longer in the list
        // is removed whatever its count.
        if (--it.value() > 0 && index >= 0) {
            ++it;
            continue;
        }
        if (index >= 0)
            setConnected(list, index, true);
        // erase() returns the following entry, which is why the loop header does not advance the
        // iterator itself.
        it = waiting.erase(it);
    }
    return json(200, QJsonObject{{u"connectors"_s, list}});
}

// Only hands out a page address; the connector's record stays as it is until signInPage() has run
// and enough lists were requested.
StandinServer::Answer StandinServer::connectStart(const QString &slug, const RecordedRequest &request,
                                                  const QString &user)
{
    if (request.query != u"return=app"_s)
        return error(400, u"A connect from the app asks for \"?return=app\"."_s);
    if (request.body != "{}")
        return error(400, u"A connect sends the body {}."_s);
    // value() looks at a copy and adds no entry for an unknown user, unlike the [] used where the
    // list is changed.
    if (indexOf(m_connectors.connectorsByUser.value(user), slug) < 0)
        return error(404, u"There is no connector named "_s + slug + u'.');
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // The page is later opened with nothing but its id, so the user and slug are kept here under
    // that id.
    m_signInPages.insert(id, SignInPage{user, slug});
    QUrl page = baseUrl();
    page.setPath(u"/signin-page/"_s + id);
    return json(200, QJsonObject{{u"redirectUrl"_s, page.toString()}});
}

StandinServer::Answer StandinServer::signInPage(const QString &id)
{
    const auto found = m_signInPages.constFind(id);
    if (found == m_signInPages.cend())
        return error(404, u"This sign-in page has expired."_s);
    // Copied before the erase, which ends the life of the stored entry. Erasing makes the page
    // good for one visit: a second one gets the 404.
    const SignInPage page = *found;
    m_signInPages.erase(found);
    QUrlQuery query;
    // Encoded here: QUrlQuery would read a "%" of the slug as the start of an escape.
    query.addQueryItem(u"app"_s, QString::fromLatin1(QUrl::toPercentEncoding(page.slug)));
    // A failed sign-in starts no countdown, so the lists stay unchanged. A successful one sets the
    // count afresh, even if the connector was already waiting.
    if (m_connectors.failingSignIns.contains(page.slug))
        query.addQueryItem(u"status"_s, u"failed"_s);
    else
        m_listsUntilConnected[page.user].insert(page.slug, m_connectors.listsUntilConnected);
    QUrl back(u"vantry://connected"_s);
    back.setQuery(query);
    return redirect(back);
}

StandinServer::Answer StandinServer::disconnectConnector(const QString &slug, const QString &user)
{
    QJsonArray &list = m_connectors.connectorsByUser[user];
    const qsizetype index = indexOf(list, slug);
    if (index < 0)
        return error(404, u"There is no connector named "_s + slug + u'.');
    setConnected(list, index, false);
    // Without this a sign-in still counting down would mark the connector connected again on a
    // later list.
    m_listsUntilConnected[user].remove(slug);
    return json(200, {});
}
