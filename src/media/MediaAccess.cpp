/*
 * Sends media requests through Qt and hands each reply back whole, as plain data. sendMedia starts
 * the request, watches its progress when a byte limit is given, and turns the finished reply into
 * a MediaReply; HTTP error statuses come back as data, while failures below HTTP are thrown. Two
 * text helpers stand beside it: one checks and builds request addresses, the other unpacks clips
 * that arrive inline as data URLs.
 */
#include "media/MediaAccess.h"

#include "core/Async.h"
#include "core/Errors.h"
#include "core/Network.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrl>

#include <memory>

using namespace Qt::StringLiterals;

MediaAccess MediaAccess::shared()
{
    return MediaAccess{&sharedNetwork(), [](CancellationToken token) { return APIEndpoint::resolveMedia(token); }};
}

QCoro::Task<MediaReply> sendMedia(QNetworkAccessManager *network, QNetworkRequest request, QByteArray method,
                                  QByteArray body, CancellationToken token, std::optional<qint64> byteLimit)
{
    token.throwIfCancelled();
    QNetworkReply *started = method == "GET" ? network->get(request) : network->sendCustomRequest(request, method, body);
    auto tooLarge = std::make_shared<bool>(false);
    if (byteLimit) {
        // The total is the announced Content-Length (or -1); what arrived so far is buffered in
        // the reply, so it is stopped before it grows past the limit.
        QObject::connect(started, &QNetworkReply::downloadProgress, started,
                         [started, tooLarge, limit = *byteLimit](qint64 received, qint64 total) {
                             // With a limit of 100, a total of 500 stops the reply at its first
                             // progress signal, and an unknown total (-1) stops it once 101 bytes
                             // are in. The flag is set before abort(), which emits finished and so
                             // wakes the waiting code.
                             if (*tooLarge || (received <= limit && total <= limit))
                                 return;
                             *tooLarge = true;
                             started->abort();
                         });
    }
    auto awaiting = awaitReply(started, token);
    ReplyPtr reply;
    try {
        reply = co_await std::move(awaiting);
    } catch (const TimeoutError &) {
        // Stopping at the limit aborts the reply, which reads as a time-out.
        if (!*tooLarge)
            throw;
    }
    // Must come before any use of reply, which is still null when the time-out was swallowed
    // above.
    if (*tooLarge) {
        MediaReply out;
        out.tooLarge = true;
        co_return out;
    }
    // Errors at or above ContentAccessDenied come with an HTTP status and are read as replies.
    if (reply->error() != QNetworkReply::NoError && reply->error() < QNetworkReply::ContentAccessDenied)
        throw NetworkError(reply->error());
    MediaReply out;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid())
        out.status = status.toInt();
    out.body = reply->readAll();
    out.contentType = QString::fromUtf8(reply->rawHeader("Content-Type")).toLower();
    out.location = reply->rawHeader("Location");
    co_return out;
}

std::optional<QUrl> mediaURL(const QString &base, const QString &path)
{
    // Strict parsing rejects malformed text instead of repairing it, so callers percent-encode
    // variable parts of the path beforehand.
    const QUrl url = QUrl::fromEncoded((base + path).toUtf8(), QUrl::StrictMode);
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        return std::nullopt;
    return url;
}

std::optional<QByteArray> decodeDataURL(const QString &text)
{
    const qsizetype comma = text.indexOf(u',');
    if (comma < 0 || !text.startsWith("data:"_L1))
        return std::nullopt;
    QByteArray alphabet;
    alphabet.reserve(text.size() - comma);
    for (qsizetype i = comma + 1; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if ((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'+'
            || c == u'/' || c == u'=')
            alphabet.append(char(c));
    }
    // Stray characters are gone by now, so decoding fails only on Base64 that is itself malformed,
    // such as misplaced padding.
    auto decoded = QByteArray::fromBase64Encoding(alphabet, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return std::move(*decoded);
}
