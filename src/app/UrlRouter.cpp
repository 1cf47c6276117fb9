#include "app/UrlRouter.h"

#include "app/GoogleOAuth.h"
#include "core/Log.h"

using namespace Qt::StringLiterals;

UrlRouter::UrlRouter(GoogleOAuth &signIn, QObject *parent)
    : QObject(parent)
    , m_signIn(signIn)
{
}

void UrlRouter::open(const QUrl &url)
{
    if (m_signIn.handleReturn(url))
        return;
    logLine(u"Router", u"unhandled URL: "_s + loggable(url));
}

QString UrlRouter::loggable(const QUrl &url)
{
    return url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo).toString();
}
