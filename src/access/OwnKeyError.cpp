/*
 * Turns a failed own-key call into one sentence for the user. The reason stays a typed variant
 * that callers can inspect or compare, while describe picks the wording by alternative, and a
 * refusal is worded further by its HTTP status.
 */
#include "access/OwnKeyError.h"

#include "core/Overloaded.h"

using namespace Qt::StringLiterals;

namespace {
QString describeRefusal(const OwnKeyError::Refused &refused)
{
    const QString name = KeyProviders::name(refused.provider);
    const QString status = QString::number(refused.status);
    // The suffix also ends the sentence: a 402 with no message reads "account is out of credit.",
    // and with the message "Top up" it reads "account is out of credit: Top up".
    const QString suffix = refused.message.isEmpty() ? u"."_s : u": "_s + refused.message;
    switch (refused.status) {
    case 401:
    case 403:
        return name + u" didn't accept your key (HTTP "_s + status + u")"_s + suffix;
    case 402:
        return u"Your "_s + name + u" account is out of credit"_s + suffix;
    case 404:
        return name + u" doesn't offer this model to your key (HTTP 404)"_s + suffix;
    case 429:
        return name + u" is rate-limiting your key, or it is out of credit"_s + suffix;
    default:
        return name + u" answered HTTP "_s + status + suffix;
    }
}
} // namespace

// The base class is built before m_reason, so describe reads the reason before it is moved away.
OwnKeyError::OwnKeyError(Case reason)
    : VantryError(describe(reason))
    , m_reason(std::move(reason))
{
}

QString OwnKeyError::describe(const Case &reason)
{
    // There is no catch-all handler, so a new alternative in Case won't compile until it gets its
    // text here.
    return std::visit(
        Overloaded{
            [](const Refused &refused) { return describeRefusal(refused); },
            [](const Unreachable &failure) {
                return u"Could not reach "_s + KeyProviders::name(failure.provider) + u": "_s + failure.text;
            },
            [](const Unreadable &failure) {
                return KeyProviders::name(failure.provider) + u" sent a reply Vantry can't read."_s;
            },
            [](const NoKey &failure) {
                return u"There is no "_s + KeyProviders::name(failure.provider) + u" key saved."_s;
            },
            [](const NotOnBedrock &failure) {
                return failure.model + u" isn't available to your Bedrock key in "_s + failure.region
                    + u". Turn it on under Model access in the Bedrock console, or use another region."_s;
            },
        },
        reason);
}
