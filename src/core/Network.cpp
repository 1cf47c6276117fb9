/*
 * Holds one network access manager for all callers and turns Qt's error codes into fixed
 * sentences, which NetworkError carries as its message beside the code.
 */
#include "core/Network.h"

#include <QNetworkAccessManager>

using namespace Qt::StringLiterals;

QNetworkAccessManager &sharedNetwork()
{
    // Held by pointer and never deleted, so no destructor runs during static destruction, when the
    // application object may already be gone.
    static auto *network = new QNetworkAccessManager;
    return *network;
}

QString describeNetworkFailure(QNetworkReply::NetworkError code)
{
    switch (code) {
    case QNetworkReply::ConnectionRefusedError:
        return u"Could not connect to the server."_s;
    case QNetworkReply::RemoteHostClosedError:
        return u"The network connection was lost."_s;
    case QNetworkReply::HostNotFoundError:
        return u"A server with the specified hostname could not be found."_s;
    case QNetworkReply::TimeoutError:
    // Qt reports an expired transfer timeout with this code, the same one abort() gives, so an
    // aborted request reads as timed out too.
    case QNetworkReply::OperationCanceledError:
        return u"The request timed out."_s;
    case QNetworkReply::SslHandshakeFailedError:
        return u"A secure connection to the server could not be made."_s;
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
        return u"The Internet connection appears to be offline."_s;
    case QNetworkReply::TooManyRedirectsError:
    case QNetworkReply::InsecureRedirectError:
        return u"The server redirected the request elsewhere."_s;
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
    case QNetworkReply::ProxyAuthenticationRequiredError:
        return u"Could not connect through the proxy server."_s;
    // Also takes the codes Qt derives from HTTP statuses, such as ContentNotFoundError.
    default:
        return u"The network connection failed."_s;
    }
}

// Several codes share one sentence, so the code is kept for callers that must tell them apart.
NetworkError::NetworkError(QNetworkReply::NetworkError code)
    : VantryError(describeNetworkFailure(code))
    , m_code(code)
{
}
