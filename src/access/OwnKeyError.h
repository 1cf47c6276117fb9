#pragma once

#include "access/KeyProvider.h"
#include "core/Errors.h"

#include <QString>

#include <variant>

// A failed call straight to a provider on the user's own key. The description names the provider.
class OwnKeyError final : public VantryError
{
public:
    // The provider answered with a status outside 200-299; `message` is its error text.
    struct Refused {
        KeyProvider provider;
        int status = 0;
        QString message;
        bool operator==(const Refused &) const = default;
    };
    // The request failed below HTTP; `text` says how.
    struct Unreachable {
        KeyProvider provider;
        QString text;
        bool operator==(const Unreachable &) const = default;
    };
    // No HTTP answer, a body that is not a JSON object, or no address could be formed.
    struct Unreadable {
        KeyProvider provider;
        bool operator==(const Unreadable &) const = default;
    };
    // No key, or only a blank one, is saved for the provider.
    struct NoKey {
        KeyProvider provider;
        bool operator==(const NoKey &) const = default;
    };
    // The region's Bedrock catalogue has nothing matching the model.
    struct NotOnBedrock {
        QString model;
        QString region;
        bool operator==(const NotOnBedrock &) const = default;
    };
    using Case = std::variant<Refused, Unreachable, Unreadable, NoKey, NotOnBedrock>;

    explicit OwnKeyError(Case reason);

    [[nodiscard]] const Case &reason() const { return m_reason; }
    [[nodiscard]] static QString describe(const Case &reason);

    bool operator==(const OwnKeyError &other) const { return m_reason == other.m_reason; }

private:
    Case m_reason;
};
