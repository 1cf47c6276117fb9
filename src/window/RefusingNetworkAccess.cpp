/*
 * Hands out managers that log each request and answer it with a reply that has already failed, so
 * a load ends through Qt's usual error path instead of waiting forever.
 */
#include "window/RefusingNetworkAccess.h"

#include "core/Log.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {
// Fails at the next turn of the event loop, as a real refusal would, without sending anything.
class RefusedReply final : public QNetworkReply
{
public:
    RefusedReply(QNetworkAccessManager::Operation operation, const QNetworkRequest &request, QObject *parent)
        : QNetworkReply(parent)
    {
        setRequest(request);
        setUrl(request.url());
        setOperation(operation);
        open(QIODevice::ReadOnly);
        setError(ContentAccessDenied, u"Network access is off in the window"_s);
        setFinished(true);
        // The caller can connect to the reply only once createRequest() has returned, so signals
        // emitted in this constructor would reach nobody. The reply is the timer's context, so
        // deleting it first cancels the call.
        QTimer::singleShot(0, this, [this] {
            Q_EMIT errorOccurred(ContentAccessDenied);
            Q_EMIT finished();
        });
    }

    // Must be overridden, but nothing is under way that could be stopped.
    void abort() override {}
    [[nodiscard]] qint64 bytesAvailable() const override { return 0; }

protected:
    qint64 readData(char *, qint64) override { return -1; }
};

class RefusingManager final : public QNetworkAccessManager
{
public:
    using QNetworkAccessManager::QNetworkAccessManager;

protected:
    QNetworkReply *createRequest(Operation operation, const QNetworkRequest &request, QIODevice *) override
    {
        logLine(u"Window", u"refused a network load from a view"_s);
        return new RefusedReply(operation, request, this);
    }
};
} // namespace

QNetworkAccessManager *RefusingNetworkAccess::create(QObject *parent)
{
    // The QML engine may call this from several threads, so it touches no shared state.
    return new RefusingManager(parent);
}
