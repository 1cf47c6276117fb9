// The connector routes: each user's connector list, the tool list and running a tool, with a
// confirmation step where the script asks for one.
#include "StandinServer.h"

#include <QJsonArray>
#include <QJsonDocument>

using namespace Qt::StringLiterals;
using httpkit::RecordedRequest;

bool StandinServer::isConnectorRoute(const RecordedRequest &request)
{
    return (request.method == "GET" && (request.path == u"/connectors"_s || request.path == u"/tools"_s))
        || (request.method == "POST" && request.path == u"/tools/execute"_s);
}

std::optional<StandinServer::Answer> StandinServer::checkConnectorSigned(const RecordedRequest &request,
                                                                         QString *user) const
{
    const QByteArray authorization = request.header("Authorization");
    const auto claims = authorization.startsWith("Bearer ")
        ? m_jwt.verify(QString::fromLatin1(authorization.mid(7)))
        : std::nullopt;
    if (!claims)
        return error(401, u"Sign in again: the request carries no live token of this server."_s);
    if (!request.header("Content-Type").startsWith("application/json"))
        return error(400, u"The request is not marked as JSON."_s);
    // Connector calls carry exactly the token and the content type; the chat client's header does
    // not belong here.
    if (request.hasHeader("X-Vantry-Client"))
        return error(400, u"Connector requests carry no client header."_s);
    *user = claims->value(u"sub"_s).toString();
    return std::nullopt;
}

StandinServer::Answer StandinServer::connectorRoute(const RecordedRequest &request, const QString &user) const
{
    if (request.path == u"/connectors"_s)
        return json(200, QJsonObject{{u"connectors"_s, m_connectors.connectorsByUser.value(user)}});
    if (request.path == u"/tools"_s)
        return json(200, QJsonObject{{u"tools"_s, m_connectors.tools}});

    const QJsonObject body = request.json().object();
    const QString tool = body.value(u"tool"_s).toString();
    if (!body.value(u"arguments"_s).isObject())
        return error(400, u"A tool call needs \"tool\" (text) and \"arguments\" (an object)."_s);
    const auto action = m_connectors.actions.constFind(tool);
    if (action == m_connectors.actions.cend())
        return error(404, u"There is no tool named "_s + tool + u'.');
    if (action->confirmSummary && body.value(u"confirmed"_s) != QJsonValue(true)) {
        return json(200, QJsonObject{{u"requiresConfirmation"_s, true},
                                     {u"summary"_s, *action->confirmSummary},
                                     {u"risk"_s, action->confirmRisk}});
    }
    if (action->error)
        return json(200, QJsonObject{{u"error"_s, *action->error}});
    return json(200, QJsonObject{{u"data"_s, action->data}});
}
