#include "access/OpenRouterService.h"

#include "access/OpenRouterError.h"
#include "access/OwnKeyRouting.h"
#include "core/Async.h"
#include "core/Json.h"
#include "core/Log.h"
#include "core/Network.h"
#include "core/Uuid.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace {
constexpr QStringView openRouterServiceTag = u"OpenRouterService";
constexpr std::chrono::seconds modelTimeout(600);

// One choice of a reply; none when it does not read as one.
std::optional<OpenRouterService::TurnResult> decodeChoice(const QJsonValue &value)
{
    const QJsonValue message = value.toObject().value(u"message");
    if (!value.isObject() || !message.isObject())
        return std::nullopt;
    OpenRouterService::TurnResult result;
    const QJsonValue content = message.toObject().value(u"content");
    if (content.isString())
        result.content = content.toString();
    else if (!content.isUndefined() && !content.isNull())
        return std::nullopt;
    // A model that declines says why in "refusal": that is the reply the user sees.
    const QJsonValue refusal = message.toObject().value(u"refusal");
    if (result.content.value_or(QString()).isEmpty() && refusal.isString() && !refusal.toString().isEmpty())
        result.content = refusal.toString();
    const QJsonValue calls = message.toObject().value(u"tool_calls");
    if (calls.isArray()) {
        const QJsonArray array = calls.toArray();
        for (const QJsonValue &call : array) {
            // One incomplete tool call makes the whole reply unreadable.
            std::optional<AIToolCall> decoded = AIToolCall::fromJson(call);
            if (!decoded)
                return std::nullopt;
            result.toolCalls.append(std::move(*decoded));
        }
    } else if (!calls.isUndefined() && !calls.isNull()) {
        return std::nullopt;
    }
    return result;
}

// Own-key replies may name no call id or type; the agent loop needs both to answer the call.
void completeToolCalls(QJsonObject &completion)
{
    std::optional<QJsonArray> choices = json::objectArray(completion.value(u"choices"));
    if (!choices || choices->isEmpty())
        return;
    QJsonObject choice = choices->first().toObject();
    if (!choice.value(u"message").isObject())
        return;
    QJsonObject message = choice.value(u"message").toObject();
    std::optional<QJsonArray> calls = json::objectArray(message.value(u"tool_calls"));
    if (!calls)
        return;
    for (qsizetype index = 0; index < calls->size(); ++index) {
        QJsonObject call = calls->at(index).toObject();
        if (call.value(u"id").toString().isEmpty())
            call.insert(u"id"_s, u"call_"_s + QString::number(index) + u"_"_s + uuidText(QUuid::createUuid()).left(8));
        if (!call.contains(u"type"))
            call.insert(u"type"_s, u"function"_s);
        calls->replace(index, call);
    }
    message.insert(u"tool_calls"_s, *calls);
    choice.insert(u"message"_s, message);
    choices->replace(0, choice);
    completion.insert(u"choices"_s, *choices);
}
} // namespace

OpenRouterService::OpenRouterService(OwnKeyRouting &ownKeys, QNetworkAccessManager &network,
                                     RouteResolver resolveRoute, QObject *parent)
    : QObject(parent)
    , m_ownKeys(ownKeys)
    , m_network(network)
    , m_resolveRoute(std::move(resolveRoute))
{
}

OpenRouterService::~OpenRouterService() = default;

OpenRouterService &OpenRouterService::shared()
{
    static auto *instance = new OpenRouterService(OwnKeyRouting::shared(), sharedNetwork(),
                                                  [](CancellationToken token) { return APIEndpoint::resolve(token); });
    return *instance;
}

QString OpenRouterService::baseChatPrompt()
{
    return QStringList{
        u"You are the assistant inside Vantry, a chat app for Linux, iPhone, iPad and Android."_s,
        QString(),
        u"Formatting rules:"_s,
        u"- Reply in GitHub-flavoured Markdown."_s,
        u"- For diagrams, use a ```mermaid block. The app draws these as real diagrams, so prefer mermaid over "
        "ASCII art. Do not use graphviz, PlantUML, DOT or TikZ — those are not rendered."_s,
        u"- When asked to build an app, page, game, or anything with a user interface, reply with ONE "
        "self-contained ```html block containing the whole thing: markup, CSS in a <style> tag, and JavaScript in "
        "a <script> tag. The app runs it live so the user can click and use it, so never split one app across "
        "several blocks. Assume a dark background. The preview has no network access: load nothing from a CDN or "
        "any URL - no external scripts, stylesheets, fonts, images or fetch calls."_s,
        u"- Put ASCII art or an aligned table inside a fenced code block so it renders in a monospaced font and "
        "keeps its alignment."_s,
        u"- Never write mathematics as LaTeX. Write symbols directly: → × ≤ ≥ ≠ ± ∞ θ π α β Σ √ ², not "
        "\\rightarrow, \\times or $x^2$."_s,
    }
        .join(u'\n');
}

QJsonObject OpenRouterService::chatBody(const QList<ChatMessage> &history, AIModel model,
                                        std::optional<ReasoningEffort> effort)
{
    QJsonArray messages{QJsonObject{{u"role"_s, u"system"_s}, {u"content"_s, baseChatPrompt()}}};
    for (const ChatMessage &message : history) {
        // Messages made on this computer are never sent.
        if (message.isLocal)
            continue;
        messages.append(QJsonObject{{u"role"_s, rawValue(message.role)},
                                    {u"content"_s, message.apiContent(model.seesImages())}});
    }
    QJsonObject body{{u"model"_s, rawValue(model)}, {u"messages"_s, messages}};
    applyEffort(effort, model, body);
    return body;
}

QJsonObject OpenRouterService::turnBody(const QJsonArray &rawMessages, const QJsonArray &tools, AIModel model,
                                        std::optional<ReasoningEffort> effort, const std::optional<QString> &forcedTool)
{
    QJsonObject body{{u"model"_s, rawValue(model)}, {u"messages"_s, rawMessages}};
    if (!tools.isEmpty()) {
        body.insert(u"tools"_s, tools);
        if (forcedTool) {
            body.insert(u"tool_choice"_s,
                        QJsonObject{{u"type"_s, u"function"_s},
                                    {u"function"_s, QJsonObject{{u"name"_s, *forcedTool}}}});
        } else {
            body.insert(u"tool_choice"_s, u"auto"_s);
        }
    }
    applyEffort(effort, model, body);
    return body;
}

void OpenRouterService::applyEffort(std::optional<ReasoningEffort> effort, AIModel model, QJsonObject &body)
{
    if (!effort || !model.supports(*effort))
        return;
    body.insert(u"reasoning"_s, QJsonObject{{u"effort"_s, rawValue(*effort)}});
}

std::optional<OpenRouterService::TurnResult> OpenRouterService::decodeReply(const QByteArray &data)
{
    const std::optional<QJsonObject> root = json::parseObject(data);
    if (!root || !root->value(u"choices").isArray())
        return std::nullopt;
    const QJsonArray choices = root->value(u"choices").toArray();
    std::optional<TurnResult> first;
    for (const QJsonValue &choice : choices) {
        std::optional<TurnResult> decoded = decodeChoice(choice);
        if (!decoded)
            return std::nullopt;
        if (!first)
            first = std::move(decoded);
    }
    return first;
}

std::optional<QString> OpenRouterService::bestMessage(const QByteArray &data)
{
    const std::optional<QJsonObject> root = json::parseObject(data);
    if (!root)
        return std::nullopt;
    const QJsonValue error = root->value(u"error");
    if (!error.isObject())
        return std::nullopt;
    const QJsonValue message = error.toObject().value(u"message");
    const QJsonValue metadata = error.toObject().value(u"metadata");
    // A message or metadata of another type makes the whole error body unreadable; a "raw" of
    // another type only counts as missing.
    if (!message.isUndefined() && !message.isNull() && !message.isString())
        return std::nullopt;
    if (!metadata.isUndefined() && !metadata.isNull() && !metadata.isObject())
        return std::nullopt;
    const QJsonValue raw = metadata.toObject().value(u"raw");
    if (raw.isString() && !raw.toString().isEmpty())
        return raw.toString();
    if (message.isString())
        return message.toString();
    return std::nullopt;
}

QCoro::Task<QString> OpenRouterService::send(QList<ChatMessage> history, AIModel model,
                                             std::optional<ReasoningEffort> effort, CancellationToken token)
{
    auto performing = perform(chatBody(history, model, effort), token);
    const TurnResult result = co_await std::move(performing);
    co_return result.content.value_or(QString());
}

QCoro::Task<OpenRouterService::TurnResult> OpenRouterService::sendTurn(QJsonArray rawMessages, QJsonArray tools,
                                                                       AIModel model,
                                                                       std::optional<ReasoningEffort> effort,
                                                                       std::optional<QString> forcedTool,
                                                                       CancellationToken token)
{
    auto performing = perform(turnBody(rawMessages, tools, model, effort, forcedTool), token);
    co_return co_await std::move(performing);
}

void OpenRouterService::countModelCall()
{
    Q_EMIT modelCallMade();
}

QCoro::Task<OpenRouterService::TurnResult> OpenRouterService::perform(QJsonObject body, CancellationToken token)
{
    QPointer<OpenRouterService> self(this);
    const QString model = body.value(u"model").toString();
    if (const std::optional<KeyProvider> provider = m_ownKeys.saved().provider(model)) {
        auto owned = performOnOwnKey(std::move(body), *provider, token);
        co_return co_await std::move(owned);
    }

    auto resolving = m_resolveRoute(token);
    const APIEndpoint::Route route = co_await std::move(resolving);
    if (!self)
        throw CancelledError();
    const QUrl url = QUrl::fromEncoded((route.baseURL + u"/chat/completions"_s).toUtf8(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) {
        logLine(openRouterServiceTag, u"the server address does not form a URL: "_s + url.errorString(), LogLevel::Warning);
        throw OpenRouterError(OpenRouterError::InvalidResponse{});
    }
    QNetworkRequest request(url);
    request.setTransferTimeout(int(std::chrono::milliseconds(modelTimeout).count()));
    APIEndpoint::sign(request, route);
    auto awaiting = awaitReply(m_network.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact)), token);
    const ReplyPtr reply = co_await std::move(awaiting);
    if (!self)
        throw CancelledError();

    if (reply->error() != QNetworkReply::NoError && reply->error() < QNetworkReply::ContentAccessDenied)
        throw NetworkError(reply->error());
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        throw OpenRouterError(OpenRouterError::InvalidResponse{});
    const QByteArray data = reply->readAll();
    const int code = status.toInt();
    if (code == 429)
        throw OpenRouterError(OpenRouterError::RateLimited{bestMessage(data)});
    if (code != 200) {
        logLine(openRouterServiceTag, u"the server answered HTTP "_s + QString::number(code), LogLevel::Warning);
        throw OpenRouterError(OpenRouterError::HttpError{code, bestMessage(data)});
    }
    countModelCall();
    std::optional<TurnResult> result = decodeReply(data);
    if (!result)
        throw OpenRouterError(OpenRouterError::DecodingError{});
    co_return std::move(*result);
}

QCoro::Task<OpenRouterService::TurnResult> OpenRouterService::performOnOwnKey(QJsonObject body, KeyProvider provider,
                                                                              CancellationToken token)
{
    QPointer<OpenRouterService> self(this);
    const std::shared_ptr<OwnKeyClient> client = m_ownKeys.client();
    auto completing = client->complete(std::move(body), provider, token);
    QJsonObject completion = co_await std::move(completing);
    if (!self)
        throw CancelledError();
    countModelCall();
    completeToolCalls(completion);
    std::optional<TurnResult> result = decodeReply(QJsonDocument(completion).toJson(QJsonDocument::Compact));
    if (!result)
        throw OpenRouterError(OpenRouterError::DecodingError{});
    co_return std::move(*result);
}
