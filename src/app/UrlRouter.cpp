#include "app/UrlRouter.h"

#include "account/GoogleOAuth.h"
#include "connectors/ConnectorRegistry.h"
#include "core/Log.h"

using namespace Qt::StringLiterals;

UrlRouter::UrlRouter(GoogleOAuth &signIn, ConnectorRegistry &connectors, QObject *parent)
    : QObject(parent)
    , m_signIn(signIn)
    , m_connectors(connectors)
{
}

void UrlRouter::open(const QUrl &url)
{
    // A sign-in return first: its query carries the code, so it must never reach the log.
    if (m_signIn.handleReturn(url) || m_connectors.handleReturn(url))
        return;
    logLine(u"Router", u"unhandled URL: "_s + loggable(url));
}

QString UrlRouter::loggable(const QUrl &url)
{
    return url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo).toString();
}
