#pragma once

#include "access/APIEndpoint.h"
#include "core/Cancellation.h"

#include <QByteArray>
#include <QNetworkRequest>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QNetworkAccessManager;

// How picture and video calls reach the network: the route of each call and the network access.
struct MediaAccess {
    using RouteResolver = std::function<QCoro::Task<APIEndpoint::Route>(CancellationToken)>;

    QNetworkAccessManager *network = nullptr;
    RouteResolver resolveRoute;

    // The shared network, the own OpenRouter key when one is saved, else the server.
    [[nodiscard]] static MediaAccess shared();
};

// One whole reply of a media call.
struct MediaReply {
    std::optional<int> status; // none when the answer was not HTTP
    QByteArray body;
    QString contentType; // lower-cased, empty when absent
    QByteArray location; // the "Location" header, empty when absent
    // The reply announced or sent more than the byte limit and was stopped; the body is empty.
    bool tooLarge = false;
};

// Sends one request and reads its whole reply. A transfer that fails below HTTP throws
// NetworkError, one that outlives its time-out TimeoutError, a cancelled token CancelledError.
// With a byte limit, a reply whose Content-Length or body passes it is stopped as it arrives.
QCoro::Task<MediaReply> sendMedia(QNetworkAccessManager *network, QNetworkRequest request, QByteArray method,
                                  QByteArray body, CancellationToken token,
                                  std::optional<qint64> byteLimit = std::nullopt);

// The URL of base + path, or none when the text is not an absolute address with a host.
[[nodiscard]] std::optional<QUrl> mediaURL(const QString &base, const QString &path);

// The bytes of a "data:" URL: everything after the first comma as Base64, characters outside the
// Base64 alphabet skipped. None without the "data:" start or a comma, or when the text does not
// decode. The media type is not looked at.
[[nodiscard]] std::optional<QByteArray> decodeDataURL(const QString &text);
