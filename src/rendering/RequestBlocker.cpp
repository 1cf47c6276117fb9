/*
 * Returning without touching the request lets it through; anything else, a URL without a scheme
 * included, is blocked first and then announced with its URL.
 */
#include "rendering/RequestBlocker.h"

#include "rendering/WebSchemes.h"

using namespace Qt::StringLiterals;

RequestBlocker::RequestBlocker(QObject *parent)
    : QWebEngineUrlRequestInterceptor(parent)
{
}

void RequestBlocker::interceptRequest(QWebEngineUrlRequestInfo &info)
{
    const QString scheme = info.requestUrl().scheme();
    if (scheme == QLatin1String(WebSchemes::pageScheme) || scheme == u"data"_s
        || scheme == u"blob"_s || scheme == u"about"_s)
        return;
    info.block(true);
    Q_EMIT requestBlocked(info.requestUrl());
}
