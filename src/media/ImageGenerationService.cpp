/*
 * Asks a chat-completions endpoint for one picture and finds the picture in the reply. generate()
 * resolves the route, builds, signs and sends the request, then sorts the answer by its status.
 * The reply and error readers give none instead of throwing for a body they cannot use, and
 * generate() turns that into an ImageGenerationError. A picture is looked for first in the
 * message's image list, then as a data URL within its text.
 */
#include "media/ImageGenerationService.h"

#include "core/Json.h"
#include "core/Log.h"
#include "core/Overloaded.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <chrono>

using namespace Qt::StringLiterals;

namespace {

constexpr auto imageGenerationServiceTag = u"ImageGenerationService";
constexpr std::chrono::seconds requestTimeout{300};

// The first choice's message as the reply decodes it strictly: a present key of the wrong type
// fails the whole reply. None when it does not decode or has no choice.
struct ReplyMessage {
    std::optional<QString> content;
    // Taken from the first image entry that has an address; whether it decodes as a picture is
    // found out later, in generate().
    std::optional<QString> firstImageURL;
};

std::optional<ReplyMessage> decodeReply(const QByteArray &body)
{
    const auto object = json::parseObject(body);
    if (!object)
        return std::nullopt;
    json::Reader reply(*object, json::Mode::Strict);
    const QJsonArray choices = reply.array(u"choices");
    if (!reply.ok() || choices.isEmpty())
        return std::nullopt;
    std::optional<ReplyMessage> first;
    // Every choice is decoded although only the first is returned, so a malformed later choice
    // fails a reply whose first choice is good.
    for (const QJsonValue &choiceValue : choices) {
        if (!choiceValue.isObject())
            return std::nullopt;
        json::Reader choice(choiceValue.toObject(), json::Mode::Strict);
        json::Reader message(choice.object(u"message"), json::Mode::Strict);
        ReplyMessage decoded;
        decoded.content = message.optString(u"content");
        const std::optional<QJsonArray> images = message.optArray(u"images");
        for (const QJsonValue &imageValue : images.value_or(QJsonArray())) {
            if (!imageValue.isObject())
                return std::nullopt;
            json::Reader image(imageValue.toObject(), json::Mode::Strict);
            // An entry without an address is passed over as long as its reader is still ok; an
            // address object that is present must hold a valid url.
            if (const auto imageURL = image.optObject(u"image_url")) {
                json::Reader address(*imageURL, json::Mode::Strict);
                const QString url = address.string(u"url");
                if (!address.ok())
                    return std::nullopt;
                if (!decoded.firstImageURL)
                    decoded.firstImageURL = url;
            }
            if (!image.ok())
                return std::nullopt;
        }
        if (!choice.ok() || !message.ok())
            return std::nullopt;
        if (!first)
            first = decoded;
    }
    return first;
}

} // namespace

QString displayName(ImageModel model)
{
    switch (model) {
    case ImageModel::ChatGPTImage2:
        return u"ChatGPT Image 2"_s;
    case ImageModel::NanoBanana2:
        return u"Nano Banana 2"_s;
    case ImageModel::MuseImage:
        return u"Muse Image"_s;
    case ImageModel::NanoBananaPro:
        return u"Nano Banana Pro"_s;
    }
    // Reached only by a value that is none of the enumerators. The switch has no default, so a
    // compiler can warn about a model without a name.
    return {};
}

// The base class is initialised before the member, so the text is made from the reason before the
// reason is moved away.
ImageGenerationError::ImageGenerationError(Case reason)
    : VantryError(describe(reason))
    , m_reason(std::move(reason))
{
}

QString ImageGenerationError::describe(const Case &reason)
{
    // The visitor has to handle each alternative, so a new case does not compile until it has a
    // text here.
    return std::visit(Overloaded{
                          [](const NoImageReturned &r) {
                              // An empty text counts as none; otherwise the message would break
                              // off after its colon.
                              if (!r.text || r.text->isEmpty())
                                  return u"The model replied without an image."_s;
                              return u"No image came back: "_s + *r.text;
                          },
                          [](const HttpError &r) {
                              if (r.message)
                                  return *r.message;
                              return u"Image generation failed (HTTP "_s + QString::number(r.status) + u")."_s;
                          },
                          [](const NotConfigured &) { return u"This build has no OpenRouter key."_s; },
                      },
                      reason);
}

namespace ImageGenerationService {

std::optional<QString> firstDataURL(const QString &text)
{
    const qsizetype start = text.indexOf("data:image/"_L1);
    if (start < 0)
        return std::nullopt;
    // From "![x](data:image/png;base64,AAAA)" this takes "data:image/png;base64,AAAA". When no
    // stop character follows, the address runs to the end of the text.
    qsizetype end = start;
    while (end < text.size()) {
        const QChar c = text.at(end);
        if (c == u')' || c == u'"' || c == u' ' || c == u'\n')
            break;
        ++end;
    }
    return text.mid(start, end - start);
}

std::optional<QString> bestErrorText(const QByteArray &body)
{
    const auto object = json::parseObject(body);
    if (!object)
        return std::nullopt;
    const QJsonValue error = object->value(u"error"_s);
    if (!error.isObject())
        return std::nullopt;
    const QJsonObject detail = error.toObject();
    // A message or metadata of another type fails the body; only raw is read leniently.
    const QJsonValue message = detail.value(u"message"_s);
    const QJsonValue metadata = detail.value(u"metadata"_s);
    if (!(message.isString() || message.isNull() || message.isUndefined())
        || !(metadata.isObject() || metadata.isNull() || metadata.isUndefined()))
        return std::nullopt;
    // Missing or null metadata turns into an empty object, so raw is undefined and the message is
    // used. With the message "Request failed" and raw "Quota used up", the result is "Quota used
    // up".
    const QJsonValue raw = metadata.toObject().value(u"raw"_s);
    if (raw.isString() && !raw.toString().isEmpty())
        return raw.toString();
    if (message.isString())
        return message.toString();
    return std::nullopt;
}

// The parameters are taken by value because a coroutine keeps them in its frame, where they
// outlast the caller's temporaries across each co_await.
QCoro::Task<GeneratedPicture> generate(QString prompt, ImageModel model, CancellationToken token, MediaAccess access)
{
    auto resolving = access.resolveRoute(token);
    const APIEndpoint::Route route = co_await std::move(resolving);
    const auto url = mediaURL(route.baseURL, u"/chat/completions"_s);
    if (!url)
        throw ImageGenerationError(ImageGenerationError::NotConfigured{});

    QNetworkRequest request(*url);
    // Qt takes milliseconds, here 300000, and counts the time in which no bytes move, so this does
    // not cap the total length of a transfer that keeps going.
    request.setTransferTimeout(int(std::chrono::milliseconds(requestTimeout).count()));
    APIEndpoint::sign(request, route);
    const QJsonObject body{
        {u"model"_s, rawValue(model)},
        {u"messages"_s, QJsonArray{QJsonObject{{u"role"_s, u"user"_s}, {u"content"_s, prompt}}}},
        {u"modalities"_s, QJsonArray{u"image"_s, u"text"_s}},
    };
    auto sending = sendMedia(access.network, request, "POST", QJsonDocument(body).toJson(QJsonDocument::Compact),
                             token);
    const MediaReply reply = co_await std::move(sending);

    // With status 0 and no message, the user reads "Image generation failed (HTTP 0)."
    if (!reply.status)
        throw ImageGenerationError(ImageGenerationError::HttpError{0, std::nullopt});
    if (*reply.status != 200) {
        logLine(imageGenerationServiceTag, u"the picture request answered HTTP "_s + QString::number(*reply.status), LogLevel::Warning);
        throw ImageGenerationError(ImageGenerationError::HttpError{*reply.status, bestErrorText(reply.body)});
    }
    const std::optional<ReplyMessage> message = decodeReply(reply.body);
    // A body that does not decode gives an error without text, while the throw at the end passes
    // on what the model wrote.
    if (!message)
        throw ImageGenerationError(ImageGenerationError::NoImageReturned{});
    if (message->firstImageURL) {
        // A listed image that does not decode is not final: control goes on to search the message
        // text.
        if (auto image = decodeDataURL(*message->firstImageURL)) {
            std::optional<QString> caption;
            // Content made only of white space gives a caption that is present but empty.
            if (message->content)
                caption = message->content->trimmed();
            co_return GeneratedPicture{std::move(*image), caption};
        }
    }
    if (message->content) {
        if (const auto address = firstDataURL(*message->content)) {
            // The caption stays none here, as this text contains the data URL itself.
            if (auto image = decodeDataURL(*address))
                co_return GeneratedPicture{std::move(*image), std::nullopt};
        }
    }
    throw ImageGenerationError(ImageGenerationError::NoImageReturned{message->content});
}

} // namespace ImageGenerationService
