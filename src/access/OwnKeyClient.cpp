/*
 * Sends model calls and key checks to the providers and turns their failures into OwnKeyError. A
 * whole-reply call runs from `complete` through `completeOnce`, which builds the request, sends it
 * and converts the answer; `verify` and the Bedrock catalogue go through `get`. Both paths take
 * the key first and meet in `send`, which separates transport failures from refused statuses.
 * Bedrock differs in that its region is part of the host and its model id part of the path, so a
 * catalogue lookup may precede the call. The carried extras are the state that links one reply to
 * later requests.
 */
#include "access/OwnKeyClient.h"

#include "access/ProviderBodies.h"
#include "access/ProviderReplies.h"
#include "core/Async.h"
#include "core/Json.h"
#include "core/Log.h"
#include "core/Network.h"
#include "core/Text.h"
#include "platform/AppInfo.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace {
constexpr QStringView ownKeyClientTag = u"OwnKeyClient";
constexpr qsizetype messageLimit = 300;

// A provider address is only ever an absolute http(s) URL built from our own templates.
std::optional<QUrl> addressOf(const QString &text)
{
    // Strict mode makes a malformed address invalid instead of repairing it, so a bad template or
    // path ends in an error and not in a request to some altered address.
    const QUrl url = QUrl::fromEncoded(text.toUtf8(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || (url.scheme() != u"https" && url.scheme() != u"http"))
        return std::nullopt;
    return url;
}

QNetworkRequest prepared(const QUrl &url, std::chrono::milliseconds timeout, KeyProvider provider,
                         const QString &key)
{
    QNetworkRequest request(url);
    // Qt counts this time from the last bytes transferred, not from the start, so a long answer
    // may take longer in total as long as data keeps coming.
    request.setTransferTimeout(int(timeout.count()));
    // A key never follows a redirect to another host.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    OwnKeyClient::sign(request, provider, key);
    return request;
}

// Under each provider's host: the model call and the cheap key check (Bedrock builds its own).
struct ProviderPaths {
    QStringView chat;
    QStringView check;
};

ProviderPaths pathsOf(KeyProvider provider)
{
    switch (provider) {
    case KeyProvider::Anthropic:
        return {u"/v1/messages", u"/v1/models?limit=1"};
    case KeyProvider::OpenAI:
        return {u"/v1/chat/completions", u"/v1/models"};
    case KeyProvider::Google:
        return {u"/v1beta/openai/chat/completions", u"/v1beta/openai/models"};
    case KeyProvider::DeepSeek:
        return {u"/chat/completions", u"/models"};
    case KeyProvider::OpenRouter:
        return {u"/api/v1/chat/completions", u"/api/v1/key"};
    // Bedrock gets two empty paths: makeRequest replaces the chat path with one that holds the
    // model id, and `verify` branches off before it reads the check path.
    case KeyProvider::Bedrock:
        break;
    }
    return {};
}

} // namespace

std::shared_ptr<OwnKeyClient> OwnKeyClient::create(OwnKeys keys, QNetworkAccessManager &network)
{
    return create(std::move(keys), network, Config());
}

std::shared_ptr<OwnKeyClient> OwnKeyClient::create(OwnKeys keys, QNetworkAccessManager &network, Config config)
{
    // The constructor is private, so std::make_shared could not reach it. The shared_ptr has to
    // exist before any call, because the coroutines use shared_from_this, which throws on an
    // object that no shared_ptr owns.
    return std::shared_ptr<OwnKeyClient>(new OwnKeyClient(std::move(keys), network, std::move(config)));
}

OwnKeyClient::OwnKeyClient(OwnKeys keys, QNetworkAccessManager &network, Config config)
    : m_keys(std::move(keys))
    , m_network(network)
    , m_config(std::move(config))
{
}

// Callers ask for the key before they build an address or wait for anything, so a provider without
// a key fails with NoKey and no traffic.
QString OwnKeyClient::requireKey(KeyProvider provider) const
{
    const std::optional<QString> key = m_keys.key(provider);
    if (!key)
        throw OwnKeyError(OwnKeyError::NoKey{provider});
    return *key;
}

std::optional<QString> OwnKeyClient::baseUrl(KeyProvider provider) const
{
    switch (provider) {
    case KeyProvider::Anthropic:
        return m_config.anthropic;
    case KeyProvider::OpenAI:
        return m_config.openAI;
    case KeyProvider::Google:
        return m_config.google;
    case KeyProvider::DeepSeek:
        return m_config.deepSeek;
    case KeyProvider::OpenRouter:
        return m_config.openRouter;
    case KeyProvider::Bedrock:
        // The region becomes part of the host that receives the key: checked again here.
        if (!OwnKeys::isRegion(m_keys.bedrockRegion))
            return std::nullopt;
        return QString(m_config.bedrockRuntime).replace(u"{region}"_s, m_keys.bedrockRegion);
    }
    return std::nullopt;
}

std::optional<QString> OwnKeyClient::bedrockControlUrl() const
{
    // Catalogue requests carry the Bedrock key too, so this host needs the same region check as
    // the runtime host.
    if (!OwnKeys::isRegion(m_keys.bedrockRegion))
        return std::nullopt;
    return QString(m_config.bedrockControl).replace(u"{region}"_s, m_keys.bedrockRegion);
}

void OwnKeyClient::sign(QNetworkRequest &request, KeyProvider provider, const QString &key)
{
    switch (provider) {
    case KeyProvider::Anthropic:
        request.setRawHeader("x-api-key", key.toUtf8());
        request.setRawHeader("anthropic-version", "2023-06-01");
        return;
    case KeyProvider::OpenAI:
    case KeyProvider::Google:
    case KeyProvider::DeepSeek:
    case KeyProvider::Bedrock:
        request.setRawHeader("Authorization", "Bearer " + key.toUtf8());
        return;
    case KeyProvider::OpenRouter:
        request.setRawHeader("Authorization", "Bearer " + key.toUtf8());
        request.setRawHeader("X-Title", "Vantry");
        request.setRawHeader("HTTP-Referer", AppInfo::webPage().toUtf8());
        return;
    }
}

// Takes the first text found, from the most specific place to the most general.
// {"error":{"message":"bad"}} gives "bad", [{"error":"x"}] gives "x", and a body that is not JSON
// stands for itself. A JSON object with none of the known fields gives an empty message.
QString OwnKeyClient::errorMessage(const QByteArray &data)
{
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(data, &parseError);
    QJsonValue top;
    if (parseError.error == QJsonParseError::NoError) {
        // A list of errors stands for its first one.
        if (document.isArray())
            top = document.array().isEmpty() ? QJsonValue() : document.array().first();
        else
            top = document.object();
    }
    QString message;
    if (top.isObject()) {
        const QJsonObject object = top.toObject();
        const QJsonValue error = object.value(u"error");
        if (error.isObject()) {
            const QJsonValue raw = error.toObject().value(u"metadata").toObject().value(u"raw");
            const QJsonValue inner = error.toObject().value(u"message");
            // The raw text in the metadata wins over the general message beside it; an empty one
            // falls through to that message.
            if (raw.isString() && !raw.toString().isEmpty())
                message = raw.toString();
            else if (inner.isString())
                message = inner.toString();
        } else if (error.isString()) {
            message = error.toString();
        } else if (object.value(u"message").isString()) {
            message = object.value(u"message").toString();
        } else if (object.value(u"Message").isString()) {
            message = object.value(u"Message").toString();
        }
    } else {
        // Cutting the bytes before decoding keeps a large error page from being converted whole.
        message = QString::fromUtf8(data.left(messageLimit));
    }
    return text::truncated(message.trimmed(), messageLimit, QString(QChar(0x2026)));
}

OwnKeyError OwnKeyClient::refusal(KeyProvider provider, int status, const QByteArray &data)
{
    const QString message = errorMessage(data);
    // Some providers answer a bad key with 400; the user should hear that the key was refused.
    if (status == 400 && message.contains(u"api key"_s, Qt::CaseInsensitive))
        status = 401;
    return OwnKeyError(OwnKeyError::Refused{provider, status, message});
}

// Relies on the numeric order of Qt's error codes. HostNotFoundError (3) lies below
// ContentAccessDenied (201) and becomes Unreachable; ContentNotFoundError (203) gives none, so
// that `send` goes on to read the 404 and the body.
std::optional<OwnKeyError> OwnKeyClient::transportFailure(QNetworkReply::NetworkError error, KeyProvider provider)
{
    // Connection, proxy and redirect errors come before any HTTP status; the others are statuses.
    if (error == QNetworkReply::NoError || error >= QNetworkReply::ContentAccessDenied)
        return std::nullopt;
    return OwnKeyError(OwnKeyError::Unreachable{provider, describeNetworkFailure(error)});
}

// Decides on the status and the original body. Every error other than a refusal with 400 is final,
// so a 429 or a lost connection is never repeated here.
bool OwnKeyClient::retriesPlain(const OwnKeyError &error, KeyProvider provider, const QJsonObject &body)
{
    const auto *refused = std::get_if<OwnKeyError::Refused>(&error.reason());
    if (!refused || refused->status != 400)
        return false;
    switch (provider) {
    case KeyProvider::DeepSeek:
        return true;
    case KeyProvider::Bedrock:
        // makeRequest does not pass the plain flag on to the Bedrock body, so a second attempt
        // would send the same content again.
        return false;
    case KeyProvider::Anthropic:
    case KeyProvider::OpenAI:
    case KeyProvider::Google:
    case KeyProvider::OpenRouter:
        // For these providers the repeat depends on the body asking for a reasoning effort; a 400
        // without one goes straight to the caller.
        return ProviderBodies::effort(body).has_value();
    }
    return false;
}

// The one place where requests from `get` and completeOnce go out. It returns the body of any 2xx
// answer, even an empty one, and leaves parsing to the caller; every other outcome is an
// exception.
QCoro::Task<QByteArray> OwnKeyClient::send(ProviderRequest request, KeyProvider provider, CancellationToken token)
{
    // The coroutine holds its own reference, so the client and its members survive the wait even
    // if the caller lets go of its pointer meanwhile.
    auto self = shared_from_this();
    QNetworkReply *raw = m_network.sendCustomRequest(request.request, request.method, request.body);
    auto awaiting = awaitReply(raw, token);
    ReplyPtr reply;
    try {
        reply = co_await std::move(awaiting);
    } catch (const TimeoutError &timeout) {
        throw OwnKeyError(OwnKeyError::Unreachable{provider, timeout.errorDescription()});
    }
    // The log gets the path alone, so the query, the headers with the key and the body stay out of
    // it.
    const QString path = request.request.url().path();
    if (std::optional<OwnKeyError> failure = transportFailure(reply->error(), provider)) {
        logLine(ownKeyClientTag, KeyProviders::name(provider) + u" unreachable at "_s + path + u": "_s
                    + QString::number(int(reply->error())), LogLevel::Warning);
        throw *failure;
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // An error code from the content range upwards can come without an HTTP status; such an answer
    // counts as unreadable, not as a status of 0.
    if (!status.isValid())
        throw OwnKeyError(OwnKeyError::Unreadable{provider});
    const int code = status.toInt();
    QByteArray data = reply->readAll();
    if (code >= 200 && code <= 299)
        co_return data;
    logLine(ownKeyClientTag, KeyProviders::name(provider) + u" answered HTTP "_s + QString::number(code) + u" at "_s + path,
            LogLevel::Warning);
    throw refusal(provider, code, data);
}

// A signed GET for catalogue and key checks, under the shorter check timeout. The answer must be a
// JSON object; an array or broken JSON counts as unreadable.
QCoro::Task<QJsonObject> OwnKeyClient::get(QString address, KeyProvider provider, CancellationToken token)
{
    auto self = shared_from_this();
    const QString key = requireKey(provider);
    const std::optional<QUrl> url = addressOf(address);
    if (!url)
        throw OwnKeyError(OwnKeyError::Unreadable{provider});
    ProviderRequest request{prepared(*url, m_config.checkTimeout, provider, key), {}, "GET"};
    auto sending = send(std::move(request), provider, token);
    const QByteArray data = co_await std::move(sending);
    std::optional<QJsonObject> object = json::parseObject(data);
    if (!object)
        throw OwnKeyError(OwnKeyError::Unreadable{provider});
    co_return std::move(*object);
}

// Success means that the provider answered 2xx with a JSON object; a refused key surfaces as the
// exception from `send`. For Bedrock the catalogue itself is the check, and it stays cached for
// the first model call.
QCoro::Task<QString> OwnKeyClient::verify(KeyProvider provider, CancellationToken token)
{
    auto self = shared_from_this();
    if (provider == KeyProvider::Bedrock) {
        auto reading = bedrockCatalog(token);
        const QStringList catalog = co_await std::move(reading);
        co_return u"Bedrock accepted the key: "_s + QString::number(catalog.size()) + u" models and profiles in "_s
            + m_keys.bedrockRegion + u"."_s;
    }
    auto checking = get(baseUrl(provider).value_or(QString()) + pathsOf(provider).check.toString(), provider, token);
    co_await std::move(checking);
    co_return KeyProviders::name(provider) + u" accepted the key."_s;
}

QCoro::Task<OwnKeyClient::ProviderRequest> OwnKeyClient::makeRequest(QJsonObject body, KeyProvider provider,
                                                                     bool stream, bool plain,
                                                                     CancellationToken token)
{
    auto self = shared_from_this();
    // Read ahead of the Bedrock lookup, so a missing key ends the call before the catalogue is
    // requested.
    const QString key = requireKey(provider);
    QString path = pathsOf(provider).chat.toString();
    QJsonObject providerBody;
    if (provider == KeyProvider::Bedrock) {
        // Bedrock takes the model in the address, so the slug from the body has to be resolved to
        // an id before the path can be formed.
        auto resolving = bedrockModelID(body.value(u"model").toString(), token);
        const QString id = co_await std::move(resolving);
        // Only letters, digits and "-._~" travel as they are; the ":" of a revision is encoded.
        const QByteArray encoded = QUrl::toPercentEncoding(id);
        // The id "vendor.x-v1:0" gives "/model/vendor.x-v1%3A0/converse". Should the encoding come
        // back empty for an id that is not, the plain id is used.
        path = u"/model/"_s + (encoded.isEmpty() && !id.isEmpty() ? id : QString::fromLatin1(encoded))
            + u"/converse"_s;
        providerBody = ProviderBodies::bedrockBody(body);
    } else if (provider == KeyProvider::Anthropic) {
        providerBody = ProviderBodies::anthropicBody(body, stream, plain, m_carried);
    } else {
        providerBody = ProviderBodies::openAIBody(body, provider, stream, plain, m_carried);
    }

    const std::optional<QString> base = baseUrl(provider);
    // Base and path are joined before parsing, so the check covers the complete address. A missing
    // base ends in the same error as a malformed one.
    const std::optional<QUrl> url = base ? addressOf(*base + path) : std::nullopt;
    if (!url)
        throw OwnKeyError(OwnKeyError::Unreadable{provider});
    QNetworkRequest request = prepared(*url, m_config.modelTimeout, provider, key);
    request.setHeader(QNetworkRequest::ContentTypeHeader, u"application/json"_s);
    if (stream)
        request.setRawHeader("Accept", "text/event-stream");
    // The method is left at its default, POST.
    co_return ProviderRequest{std::move(request), QJsonDocument(providerBody).toJson(QJsonDocument::Compact)};
}

// Builds, sends and converts in that order. An error at any step leaves through the exception, so
// `completion` sees only a parsed 2xx reply.
QCoro::Task<QJsonObject> OwnKeyClient::completeOnce(QJsonObject body, KeyProvider provider, bool plain,
                                                    CancellationToken token)
{
    auto self = shared_from_this();
    auto making = makeRequest(std::move(body), provider, false, plain, token);
    ProviderRequest request = co_await std::move(making);
    auto sending = send(std::move(request), provider, token);
    const QByteArray data = co_await std::move(sending);
    const std::optional<QJsonObject> reply = json::parseObject(data);
    if (!reply)
        throw OwnKeyError(OwnKeyError::Unreadable{provider});
    co_return completion(*reply, provider);
}

QCoro::Task<QJsonObject> OwnKeyClient::complete(QJsonObject body, KeyProvider provider, CancellationToken token)
{
    auto self = shared_from_this();
    try {
        // The body is copied here because both retriesPlain and the second attempt still need it;
        // the retry may then move it.
        auto first = completeOnce(body, provider, false, token);
        co_return co_await std::move(first);
    } catch (const OwnKeyError &error) {
        if (!retriesPlain(error, provider, body))
            throw;
    }
    // The retry stands after the handler because C++ does not allow co_await inside a catch block.
    // Its own error goes to the caller untouched, so there are at most two attempts: a DeepSeek
    // 400 leads to a plain one, a 401 does not.
    auto retry = completeOnce(std::move(body), provider, true, token);
    co_return co_await std::move(retry);
}

// Hands over the same m_carried that makeRequest gives to the Anthropic and OpenAI-style body
// builders. It belongs to this client, so a new client starts without the extras of earlier turns.
QJsonObject OwnKeyClient::completion(const QJsonObject &reply, KeyProvider provider)
{
    return ProviderReplies::completion(reply, provider, m_carried);
}
