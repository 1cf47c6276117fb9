#pragma once

#include "core/Errors.h"

#include <QString>

#include <optional>
#include <variant>

// A failed chat-completions call to the Vantry server, described for the user.
class OpenRouterError final : public VantryError
{
public:
    // Status 429; the server's message, if it gave one.
    struct RateLimited {
        std::optional<QString> message;
        bool operator==(const RateLimited &) const = default;
    };
    // Any other status but 200.
    struct HttpError {
        int status = 0;
        std::optional<QString> message;
        bool operator==(const HttpError &) const = default;
    };
    // No server address, and no own key served the model.
    struct NotConfigured {
        bool operator==(const NotConfigured &) const = default;
    };
    // No HTTP answer, or no address could be formed.
    struct InvalidResponse {
        bool operator==(const InvalidResponse &) const = default;
    };
    // A 200 whose body is not a reply with at least one choice.
    struct DecodingError {
        bool operator==(const DecodingError &) const = default;
    };
    using Case = std::variant<RateLimited, HttpError, NotConfigured, InvalidResponse, DecodingError>;

    explicit OpenRouterError(Case reason);

    [[nodiscard]] const Case &reason() const { return m_reason; }
    [[nodiscard]] static QString describe(const Case &reason);

    bool operator==(const OpenRouterError &other) const { return m_reason == other.m_reason; }

private:
    Case m_reason;
};
