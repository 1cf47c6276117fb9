#pragma once

#include "access/APIEndpoint.h"

#include <QString>

#include <qcoro/qcorotask.h>

// The server route to a local server, with the token its requests carry.
inline QCoro::Task<APIEndpoint::Route> routeTo(QString base, QString token = QStringLiteral("id-token"))
{
    co_return APIEndpoint::Route{std::move(base), std::move(token), true, false};
}
