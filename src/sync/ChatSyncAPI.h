#pragma once

#include "core/Errors.h"

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class GoogleOAuth;
class QNetworkAccessManager;

// The requests of chat sync to the server's chat endpoints, sent for one account. The status is
// the caller's to judge; nothing here retries.
namespace ChatSyncAPI {

// Where the requests go: the server's base address (empty: no server) and who signs them.
struct Server {
    QString baseURL;
    GoogleOAuth *auth = nullptr;
    QNetworkAccessManager *network = nullptr;
};

struct Response {
    int status = 0;
    QByteArray body;
};

// Sends one request for `account` with a fresh ID token of that account. Throws OpenRouterError
// (no server), the sign-in's errors (accountChanged when another account or nobody is signed in),
// NetworkError and TimeoutError; any HTTP status is returned.
QCoro::Task<Response> send(QByteArray method, QString path, std::optional<QByteArray> body, QString account,
                           Server server);

// The user's text for a refused request.
[[nodiscard]] QString problem(int status);

// The "code" and the non-empty "message" of the server's error body {"error": {...}}; none when
// the body is not such an object.
[[nodiscard]] std::optional<QString> code(const QByteArray &body);
[[nodiscard]] std::optional<QString> message(const QByteArray &body);

// The server answered with a status the calling step does not accept.
class StatusFailure final : public VantryError
{
public:
    explicit StatusFailure(int status);
    [[nodiscard]] int status() const { return m_status; }

private:
    int m_status;
};

} // namespace ChatSyncAPI
