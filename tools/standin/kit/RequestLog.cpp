/*
 * Copies an incoming HTTP request into a plain value and looks up headers in that copy. Lookups
 * scan the list in order, so the first of several equal names wins.
 */
#include "kit/RequestLog.h"

#include <QHttpServerRequest>
#include <QMetaEnum>

namespace httpkit {

QByteArray RecordedRequest::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

// Tells a header sent with an empty value from one that is absent, which header() cannot.
bool RecordedRequest::hasHeader(const QByteArray &name) const
{
    for (const auto &entry : headers) {
        if (entry.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

RecordedRequest RecordedRequest::of(const QHttpServerRequest &request)
{
    RecordedRequest recorded;
    // The enum key is spelled "Get", hence the upper-casing to "GET".
    recorded.method =
        QByteArray(QMetaEnum::fromType<QHttpServerRequest::Method>().valueToKey(int(request.method()))).toUpper();
    // For "/videos/a%2Fb" the path becomes "/videos/a/b", while rawPath keeps the two slashes
    // apart.
    recorded.path = request.url().path();
    recorded.rawPath = request.url().path(QUrl::FullyEncoded).toLatin1();
    recorded.query = request.url().query(QUrl::FullyDecoded);
    recorded.rawQuery = request.url().query(QUrl::FullyEncoded).toLatin1();
    recorded.headers = request.headers();
    recorded.body = request.body();
    return recorded;
}

} // namespace httpkit
