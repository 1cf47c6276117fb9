#pragma once

#include "access/ChunkStream.h"
#include "access/KeyProvider.h"
#include "access/OwnKeyError.h"
#include "access/OwnKeys.h"
#include "access/ProviderExtras.h"
#include "core/Cancellation.h"

#include <QByteArray>
#include <QJsonObject>
#include <QMutex>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

class QNetworkAccessManager;

// Carries a chat-completions body straight to a provider on the user's own key and brings the
// answer back in the one chat-completion form. One client serves one set of saved keys; a change
// of keys or region brings a new client, and with it empty caches. Main thread.
//
// Create it through `create`: every call keeps the client alive until it ends.
class OwnKeyClient final : public std::enable_shared_from_this<OwnKeyClient>
{
public:
    // Where each provider lives and how long a call may stay silent. The application always uses
    // the defaults; tests point the hosts at a local fake server.
    struct Config {
        QString anthropic = QStringLiteral("https://api.anthropic.com");
        QString openAI = QStringLiteral("https://api.openai.com");
        QString google = QStringLiteral("https://generativelanguage.googleapis.com");
        QString deepSeek = QStringLiteral("https://api.deepseek.com");
        QString openRouter = QStringLiteral("https://openrouter.ai");
        // "{region}" becomes the checked Bedrock region.
        QString bedrockRuntime = QStringLiteral("https://bedrock-runtime.{region}.amazonaws.com");
        QString bedrockControl = QStringLiteral("https://bedrock.{region}.amazonaws.com");
        std::chrono::milliseconds modelTimeout = std::chrono::seconds(600);
        std::chrono::milliseconds checkTimeout = std::chrono::seconds(30);
    };

    // A request ready to send: the signed request and its JSON body.
    struct ProviderRequest {
        QNetworkRequest request;
        QByteArray body;
        QByteArray method = "POST";
    };

    static std::shared_ptr<OwnKeyClient> create(OwnKeys keys, QNetworkAccessManager &network);
    static std::shared_ptr<OwnKeyClient> create(OwnKeys keys, QNetworkAccessManager &network, Config config);
    OwnKeyClient(const OwnKeyClient &) = delete;
    OwnKeyClient &operator=(const OwnKeyClient &) = delete;

    [[nodiscard]] const OwnKeys &keys() const { return m_keys; }
    [[nodiscard]] QNetworkAccessManager &network() const { return m_network; }
    // The provider extras remembered per assistant turn.
    [[nodiscard]] ProviderExtras &carried() { return m_carried; }

    // One whole-reply call, retried once in plain form after a 400 where that may help.
    QCoro::Task<QJsonObject> complete(QJsonObject body, KeyProvider provider, CancellationToken token);
    // One attempt, without the retry.
    QCoro::Task<QJsonObject> completeOnce(QJsonObject body, KeyProvider provider, bool plain,
                                          CancellationToken token);
    // The streamed form of `complete`: OpenAI-style chunks whatever the provider. The request goes
    // out at once; the stream buffers until read. A refused attempt is retried in plain form as
    // `complete` does; at a normal end the turn's extras are remembered.
    [[nodiscard]] std::unique_ptr<ChunkStream> stream(QJsonObject body, KeyProvider provider, CancellationToken token);
    // Addresses, signs and builds the provider's request (Bedrock may read its catalogue first).
    QCoro::Task<ProviderRequest> makeRequest(QJsonObject body, KeyProvider provider, bool stream, bool plain,
                                             CancellationToken token);
    // The cheap request with which a freshly entered key is checked; its success text.
    QCoro::Task<QString> verify(KeyProvider provider, CancellationToken token);

    // Sets the provider's authentication headers.
    static void sign(QNetworkRequest &request, KeyProvider provider, const QString &key);
    // The error for an answer with a status outside 200-299.
    [[nodiscard]] static OwnKeyError refusal(KeyProvider provider, int status, const QByteArray &data);
    // The error text of a refused answer's body, at most 300 characters and "…".
    [[nodiscard]] static QString errorMessage(const QByteArray &data);
    // The error of a request that failed below HTTP (no connection, time-out, redirect elsewhere).
    [[nodiscard]] static std::optional<OwnKeyError> transportFailure(QNetworkReply::NetworkError error,
                                                                     KeyProvider provider);
    // Whether a refused attempt is tried once more in plain form.
    [[nodiscard]] static bool retriesPlain(const OwnKeyError &error, KeyProvider provider, const QJsonObject &body);

    // The region's Bedrock models and inference profiles, best first; fetched once per client.
    QCoro::Task<QStringList> bedrockCatalog(CancellationToken token);
    // The Bedrock id for an app model slug; remembered once found.
    QCoro::Task<QString> bedrockModelID(QString slug, CancellationToken token);
    // The first id of the list that names the slug's model.
    [[nodiscard]] static std::optional<QString> bedrockMatch(const QString &slug, const QStringList &ids);
    // Global profiles, then regional profiles, then foundation models; within each, descending.
    [[nodiscard]] static QStringList rankBedrock(QStringList ids);

    // The provider's base address, or none when it cannot be formed (a Bedrock region that is
    // not a region).
    [[nodiscard]] std::optional<QString> baseUrl(KeyProvider provider) const;
    [[nodiscard]] std::optional<QString> bedrockControlUrl() const;

private:
    OwnKeyClient(OwnKeys keys, QNetworkAccessManager &network, Config config);

    [[nodiscard]] QString requireKey(KeyProvider provider) const;
    QCoro::Task<QByteArray> send(ProviderRequest request, KeyProvider provider, CancellationToken token);
    QCoro::Task<QJsonObject> get(QString address, KeyProvider provider, CancellationToken token);
    QJsonObject completion(const QJsonObject &reply, KeyProvider provider);
    QCoro::Task<> produceStream(QPointer<ChunkStream> out, QJsonObject body, KeyProvider provider);
    QCoro::Task<> streamOnce(QJsonObject body, KeyProvider provider, bool plain, QPointer<ChunkStream> out);

    const OwnKeys m_keys;
    QNetworkAccessManager &m_network;
    const Config m_config;
    ProviderExtras m_carried;
    mutable QMutex m_lock; // guards the Bedrock caches; never held across a wait
    std::optional<QStringList> m_bedrockModels;
    QHash<QString, QString> m_bedrockIDs;
};
