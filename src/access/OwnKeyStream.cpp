// The streamed form of an own-key call: every provider's answer arrives as OpenAI-style chunks.
#include "access/OwnKeyClient.h"

#include "access/EventStreamLines.h"
#include "access/ProviderReplies.h"
#include "access/StreamReader.h"
#include "core/Async.h"
#include "core/Json.h"
#include "core/Network.h"
#include "core/Notifier.h"

#include <QNetworkAccessManager>


using namespace Qt::StringLiterals;

namespace {
void deliver(const QPointer<ChunkStream> &out, const QList<QJsonObject> &chunks)
{
    for (const QJsonObject &chunk : chunks) {
        if (out)
            out->push(chunk);
    }
}

} // namespace

std::unique_ptr<ChunkStream> OwnKeyClient::stream(QJsonObject body, KeyProvider provider, CancellationToken token)
{
    auto out = std::make_unique<ChunkStream>(std::move(token));
    spawn(produceStream(QPointer<ChunkStream>(out.get()), std::move(body), provider), u"OwnKeyClient"_s);
    return out;
}

QCoro::Task<> OwnKeyClient::produceStream(QPointer<ChunkStream> out, QJsonObject body, KeyProvider provider)
{
    auto self = shared_from_this();
    std::exception_ptr failure;
    bool retry = false;
    try {
        auto first = streamOnce(body, provider, false, out);
        co_await std::move(first);
    } catch (const OwnKeyError &error) {
        // A refusal comes before any chunk, so a retried stream holds only the retry's chunks.
        retry = retriesPlain(error, provider, body);
        if (!retry)
            failure = std::current_exception();
    } catch (...) {
        failure = std::current_exception();
    }
    if (retry) {
        try {
            auto second = streamOnce(std::move(body), provider, true, out);
            co_await std::move(second);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (out)
        out->finish(failure);
}

QCoro::Task<> OwnKeyClient::streamOnce(QJsonObject body, KeyProvider provider, bool plain, QPointer<ChunkStream> out)
{
    auto self = shared_from_this();
    if (!out)
        co_return;
    const CancellationToken token = out->token();
    // Bedrock is called whole and its reply cut into chunks.
    if (provider == KeyProvider::Bedrock) {
        auto whole = completeOnce(std::move(body), provider, plain, token);
        const QJsonObject reply = co_await std::move(whole);
        deliver(out, StreamReader::chunks(reply));
        co_return;
    }

    auto making = makeRequest(std::move(body), provider, true, plain, token);
    const ProviderRequest request = co_await std::move(making);
    ReplyPtr reply(m_network.sendCustomRequest(request.request, request.method, request.body));
    // Wakes this coroutine whenever the reply has news: its headers, more bytes, or its end.
    Notifier news;
    news.notifyOn(reply.get(), &QNetworkReply::metaDataChanged);
    news.notifyOn(reply.get(), &QNetworkReply::readyRead);
    news.notifyOn(reply.get(), &QNetworkReply::finished);
    const auto registration = abortOnCancel(reply.get(), token);

    // The status and the content type decide how the body is read.
    while (!reply->isFinished() && !reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
        co_await news.wait();
    token.throwIfCancelled();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        if (std::optional<OwnKeyError> failure = transportFailure(reply->error(), provider))
            throw *failure;
        throw OwnKeyError(OwnKeyError::Unreadable{provider});
    }
    const int code = status.toInt();
    const QString contentType = reply->header(QNetworkRequest::ContentTypeHeader).toString();
    if (code < 200 || code > 299 || contentType.contains(u"application/json"_s)) {
        while (!reply->isFinished())
            co_await news.wait();
        token.throwIfCancelled();
        if (transportFailure(reply->error(), provider))
            throw NetworkError(reply->error());
        const QByteArray data = reply->readAll();
        if (code < 200 || code > 299)
            throw refusal(provider, code, data);
        const std::optional<QJsonObject> whole = json::parseObject(data);
        if (!whole)
            throw OwnKeyError(OwnKeyError::Unreadable{provider});
        deliver(out, StreamReader::chunks(completion(*whole, provider)));
        co_return;
    }

    StreamReader reader(provider);
    EventStreamLines lines;
    bool ended = false;
    while (!ended) {
        // A Stop aborts the reply: what it still holds is not read.
        token.throwIfCancelled();
        QList<QByteArray> batch = lines.take(reply->readAll());
        if (lines.overflowed())
            throw OwnKeyError(OwnKeyError::Unreadable{provider});
        const bool bodyEnded = reply->isFinished() && reply->bytesAvailable() == 0;
        if (bodyEnded) {
            if (std::optional<QByteArray> last = lines.finish())
                batch.append(std::move(*last));
        }
        for (const QByteArray &line : std::as_const(batch)) {
            token.throwIfCancelled();
            deliver(out, reader.readLine(line));
            if (reader.hasEnded()) {
                ended = true;
                break;
            }
        }
        if (ended)
            break;
        if (bodyEnded) {
            token.throwIfCancelled();
            // A body cut off by the network: the chunks so far are the caller's to keep.
            if (reply->error() != QNetworkReply::NoError)
                throw NetworkError(reply->error());
            break;
        }
        co_await news.wait();
    }

    for (const StreamReader::Keep &keep : reader.toKeep()) {
        if (!keep.keys.isEmpty())
            m_carried.remember(keep.value, keep.keys);
    }
    // The provider may hold the connection open after its last event.
    if (reply->isRunning())
        reply->abort();
}
