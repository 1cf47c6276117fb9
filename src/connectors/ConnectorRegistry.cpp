#include "connectors/ConnectorRegistry.h"

#include "core/Errors.h"
#include "core/Json.h"
#include "core/Log.h"
#include "core/Network.h"
#include "store/AIToolDefinitions.h"

#include <QJsonDocument>
#include <QJsonParseError>

using namespace Qt::StringLiterals;

namespace {
constexpr QStringView tag = u"ConnectorRegistry";

// Compact JSON with the keys of every object sorted; none when it is not UTF-8.
QString sortedJson(const QJsonValue &value)
{
    // QJsonDocument writes object members in key order already.
    const QByteArray written = value.isObject() ? QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact)
                                                : QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(written);
}

ConnectorRegistry::Outcome finishedWithError(const QString &description)
{
    return ConnectorRegistry::Finished{u"[error] "_s + description};
}
} // namespace

ConnectorRegistry::ConnectorRegistry(QObject *parent)
    : ConnectorRegistry(sharedNetwork(), [] { return ConnectorClient::serverRoute(); }, parent)
{
}

ConnectorRegistry::ConnectorRegistry(QNetworkAccessManager &network, ConnectorClient::RouteResolver resolveRoute,
                                     QObject *parent)
    : QObject(parent)
    , m_network(network)
    , m_resolveRoute(std::move(resolveRoute))
{
}

ConnectorRegistry::~ConnectorRegistry() = default;

ConnectorRegistry &ConnectorRegistry::shared()
{
    static auto *instance = new ConnectorRegistry;
    return *instance;
}

void ConnectorRegistry::replaceTools(const QJsonArray &serverTools)
{
    QList<QJsonObject> schemas;
    QHash<QString, ConnectorRisk> risks;
    for (const QJsonValue &element : serverTools) {
        QJsonObject tool = element.toObject();
        const QJsonValue name = tool.value(u"function"_s).toObject().value(u"name"_s);
        if (!name.isString())
            continue;
        if (AIToolDefinitions::builtInNames().contains(name.toString())) {
            logLine(tag, u"dropped the server tool "_s + name.toString() + u", which has a built-in tool's name"_s,
                    LogLevel::Warning);
            continue;
        }
        const QJsonValue risk = tool.value(u"vantry"_s).toObject().value(u"risk"_s);
        risks.insert(name.toString(), fromRaw<ConnectorRisk>(risk.toString()).value_or(ConnectorRisk::Write));
        tool.remove(u"vantry"_s);
        schemas.append(std::move(tool));
    }
    m_toolSchemas = std::move(schemas);
    m_riskByTool = std::move(risks);
}

QCoro::Task<ConnectorRegistry::Outcome> ConnectorRegistry::execute(QString tool, QString arguments, bool confirmed,
                                                                   CancellationToken token)
{
    QJsonObject request{{u"tool"_s, tool},
                        {u"arguments"_s, json::parseObject(arguments.toUtf8()).value_or(QJsonObject())}};
    if (confirmed)
        request.insert(u"confirmed"_s, true);

    QByteArray body;
    std::optional<QString> failure;
    try {
        auto sending = ConnectorClient::send(m_network, m_resolveRoute, u"/tools/execute"_s, "POST",
                                             QJsonDocument(request).toJson(QJsonDocument::Compact), token);
        body = co_await std::move(sending);
    } catch (const std::exception &error) {
        failure = describeError(error);
    }
    if (failure)
        co_return finishedWithError(*failure);

    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        co_return finishedWithError(u"The server's reply is not JSON: "_s + parseError.errorString() + u'.');
    const QJsonObject reply = document.object();

    if (reply.value(u"requiresConfirmation"_s) == QJsonValue(true)) {
        const QJsonValue summary = reply.value(u"summary"_s);
        PendingToolCall pending{QUuid::createUuid(), tool, summary.isString() ? summary.toString() : tool,
                                fromRaw<ConnectorRisk>(reply.value(u"risk"_s).toString()).value_or(ConnectorRisk::Write)};
        co_return NeedsConfirmation{std::move(pending)};
    }
    const QJsonValue error = reply.value(u"error"_s);
    if (error.isString() && !error.toString().isEmpty())
        co_return finishedWithError(error.toString());
    const QJsonValue data = reply.contains(u"data"_s) ? reply.value(u"data"_s) : QJsonValue(reply);
    if (!data.isObject() && !data.isArray())
        co_return Finished{u"Done."_s};
    co_return Finished{sortedJson(data)};
}
