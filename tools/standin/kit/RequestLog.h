#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QList>
#include <QPair>
#include <QString>

class QHttpServerRequest;

namespace httpkit {

// One request as a local server received it.
struct RecordedRequest {
    QByteArray method;
    QString path;        // decoded
    QByteArray rawPath;  // as sent on the wire, percent-encoding kept
    QString query;       // decoded, without "?"
    QByteArray rawQuery; // as sent, percent-encoding kept
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    // The value of a header, by case-insensitive name; empty when absent.
    [[nodiscard]] QByteArray header(const QByteArray &name) const;
    [[nodiscard]] bool hasHeader(const QByteArray &name) const;
    [[nodiscard]] QJsonDocument json() const { return QJsonDocument::fromJson(body); }

    [[nodiscard]] static RecordedRequest of(const QHttpServerRequest &request);
};

// The requests a server received, in arrival order.
class RequestLog final
{
public:
    void append(RecordedRequest request) { m_requests.append(std::move(request)); }
    void clear() { m_requests.clear(); }
    [[nodiscard]] const QList<RecordedRequest> &requests() const { return m_requests; }
    [[nodiscard]] qsizetype size() const { return m_requests.size(); }

private:
    QList<RecordedRequest> m_requests;
};

} // namespace httpkit
