#pragma once

#include "core/Errors.h"

#include <QNetworkReply>
#include <QString>

class QNetworkAccessManager;

// The process-wide network access of the main thread; created on first use.
[[nodiscard]] QNetworkAccessManager &sharedNetwork();

// A user's description of a transfer that failed below HTTP (no connection, a lost connection, a
// failed secure handshake). Qt's own error strings can carry the address; these never do.
[[nodiscard]] QString describeNetworkFailure(QNetworkReply::NetworkError code);

// A transfer that failed below HTTP.
class NetworkError final : public VantryError
{
public:
    explicit NetworkError(QNetworkReply::NetworkError code);
    [[nodiscard]] QNetworkReply::NetworkError code() const { return m_code; }

private:
    QNetworkReply::NetworkError m_code;
};
