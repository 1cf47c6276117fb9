#include "platform/ServerAddress.h"

#include "platform/AppInfo.h"
#include "platform/LocalServerTrust.h"

using namespace Qt::StringLiterals;

namespace ServerAddress {

QString normalizedBaseURL(const QString &configured)
{
    QString address = configured.trimmed();
    // Always https, whatever scheme was written and wherever it stands.
    address.remove(u"https://"_s);
    address.remove(u"http://"_s);
    qsizetype start = 0;
    qsizetype end = address.size();
    while (start < end && address.at(start) == u'/')
        ++start;
    while (end > start && address.at(end - 1) == u'/')
        --end;
    address = address.mid(start, end - start);
    return address.isEmpty() ? QString() : u"https://"_s + address;
}

QString proxyBaseURL()
{
    static const QString address = [] {
        QString normalized = normalizedBaseURL(AppInfo::proxyBaseUrl());
        // A server on this computer (the local stand-in) may bring its own certificate.
        LocalServerTrust::installFromEnvironment(normalized);
        return normalized;
    }();
    return address;
}

} // namespace ServerAddress
