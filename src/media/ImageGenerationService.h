#pragma once

#include "core/Cancellation.h"
#include "core/Errors.h"
#include "core/RawEnum.h"
#include "media/MediaAccess.h"

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <array>
#include <optional>
#include <variant>

// The picture models; the raw value is the model identifier sent with the request.
enum class ImageModel { ChatGPTImage2, NanoBanana2, MuseImage, NanoBananaPro };

template <>
struct RawEnum<ImageModel> {
    static constexpr std::array rows{
        RawRow<ImageModel>{ImageModel::ChatGPTImage2, u"openai/gpt-5.4-image-2"},
        RawRow<ImageModel>{ImageModel::NanoBanana2, u"google/gemini-3.1-flash-image"},
        RawRow<ImageModel>{ImageModel::MuseImage, u"meta/muse-image"},
        RawRow<ImageModel>{ImageModel::NanoBananaPro, u"google/gemini-3-pro-image"},
    };
};

[[nodiscard]] QString displayName(ImageModel model);

// A picture request that failed, described for the user.
class ImageGenerationError final : public VantryError
{
public:
    // A 200 without a usable picture; what the model wrote instead, as it came.
    struct NoImageReturned {
        std::optional<QString> text;
        bool operator==(const NoImageReturned &) const = default;
    };
    // Any status but 200 (0 when the answer was not HTTP), with the error body's message.
    struct HttpError {
        int status = 0;
        std::optional<QString> message;
        bool operator==(const HttpError &) const = default;
    };
    // The route's address and the path form no URL.
    struct NotConfigured {
        bool operator==(const NotConfigured &) const = default;
    };
    using Case = std::variant<NoImageReturned, HttpError, NotConfigured>;

    explicit ImageGenerationError(Case reason);
    [[nodiscard]] const Case &reason() const { return m_reason; }
    [[nodiscard]] static QString describe(const Case &reason);

private:
    Case m_reason;
};

// One picture and the text the model sent with it.
struct GeneratedPicture {
    QByteArray image;
    std::optional<QString> caption;
};

namespace ImageGenerationService {

// Makes one picture with one chat-completions call that asks for image output. Throws
// ImageGenerationError, the route's errors, NetworkError, TimeoutError (after 300 seconds) and
// CancelledError, each unchanged.
QCoro::Task<GeneratedPicture> generate(QString prompt, ImageModel model, CancellationToken token = {},
                                       MediaAccess access = MediaAccess::shared());

// The first "data:image/" address in the text, up to a ")", a double quote, a space or a line
// feed; none when there is none.
[[nodiscard]] std::optional<QString> firstDataURL(const QString &text);

// The text an error body gives: a non-empty error.metadata.raw, else error.message.
[[nodiscard]] std::optional<QString> bestErrorText(const QByteArray &body);

} // namespace ImageGenerationService
