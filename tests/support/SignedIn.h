#pragma once

#include "account/GoogleOAuth.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace testsupport {

// A session with an ID token that lasts an hour, so no request renews it.
inline GoogleSession signedIn(std::optional<QString> userID = QStringLiteral("user-1"),
                              std::optional<QString> email = std::nullopt)
{
    GoogleSession session;
    session.accessToken = QStringLiteral("access");
    session.idToken = QStringLiteral("id-token-1");
    session.expiresAt = QDateTime::currentDateTimeUtc().addSecs(3600);
    session.userID = std::move(userID);
    session.email = std::move(email);
    return session;
}

} // namespace testsupport
