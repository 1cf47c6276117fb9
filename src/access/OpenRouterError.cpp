#include "access/OpenRouterError.h"

#include "core/Overloaded.h"

using namespace Qt::StringLiterals;

OpenRouterError::OpenRouterError(Case reason)
    : VantryError(describe(reason))
    , m_reason(std::move(reason))
{
}

QString OpenRouterError::describe(const Case &reason)
{
    return std::visit(
        Overloaded{
            [](const RateLimited &limited) {
                if (limited.message && !limited.message->isEmpty())
                    return *limited.message;
                return u"Rate limit reached — please wait a moment and try again."_s;
            },
            [](const HttpError &failure) {
                QString text = u"Server error "_s + QString::number(failure.status);
                if (failure.message)
                    text += u": "_s + *failure.message;
                // One full stop: a message that ends its own sentence gets none.
                static constexpr QStringView ends = u".!?\u2026";
                if (!ends.contains(text.back()))
                    text += u'.';
                return text;
            },
            [](const NotConfigured &) {
                return u"This build has no Vantry server address. Set PROXY_BASE_URL when building Vantry "
                       "or in its environment, or add your own API key in Settings."_s;
            },
            [](const InvalidResponse &) { return u"Received an unexpected response from OpenRouter."_s; },
            [](const DecodingError &) { return u"Could not parse the server response."_s; },
        },
        reason);
}
