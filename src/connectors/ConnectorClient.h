#pragma once

#include "access/APIEndpoint.h"
#include "core/Cancellation.h"
#include "core/Errors.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QNetworkAccessManager;

// A connector request the server refused or that could not be made, as one sentence.
class ConnectorClientError final : public VantryError
{
public:
    explicit ConnectorClientError(QString message);
};

// The one request routine of the connector endpoints: the server's address in front of the path,
// the signed-in account's token, and every failed reply turned into one readable sentence.
namespace ConnectorClient {

// Where requests go; the application resolves the server route, tests a fake one.
using RouteResolver = std::function<QCoro::Task<APIEndpoint::Route>()>;

// The server route, or ConnectorClientError "Connectors need the Vantry server." when no server
// address is configured (no token is fetched then).
QCoro::Task<APIEndpoint::Route> serverRoute();

// Sends `method` to `path` (which begins with "/") and returns the body of a 2xx reply. A
// transport failure or cancellation passes through; any other status throws ConnectorClientError
// with the server's "error"."message", else "The server returned HTTP <status>.".
QCoro::Task<QByteArray> send(QNetworkAccessManager &network, RouteResolver resolve, QString path, QByteArray method,
                             std::optional<QByteArray> body, CancellationToken token);

// POSTs exactly "{}" to `path` and returns the reply as a JSON object; a reply that is not one
// throws ConnectorClientError "The server's reply could not be read.".
QCoro::Task<QJsonObject> post(QNetworkAccessManager &network, RouteResolver resolve, QString path,
                              CancellationToken token);

// "/connectors/" and the slug as one percent-encoded path segment; none for a slug that cannot
// name one ("", "." or "..").
[[nodiscard]] std::optional<QString> connectorPath(const QString &slug);

} // namespace ConnectorClient
