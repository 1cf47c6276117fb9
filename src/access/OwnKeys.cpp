/*
 * Holds the key set's rules: which key serves a model slug, what name the provider is sent, and
 * how the set is stored. provider and nativeModel both take slugs apart through split, and each
 * check for a usable key goes through key, so a blank entry counts as missing everywhere.
 */
#include "access/OwnKeys.h"

#include "core/Json.h"
#include "core/Text.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace {
// Splits at the first "/" that follows a non-empty piece; empty pieces are dropped and do not count.
QStringList splitOnce(const QString &slug)
{
    QStringList pieces;
    qsizetype start = 0;
    // "/a/b/c" gives "a" and "b/c": the leading slash yields no piece, and the loop stops at the
    // slash after "a". "a/" gives "a" alone.
    for (qsizetype at = 0; at < slug.size(); ++at) {
        if (slug.at(at) != u'/')
            continue;
        if (at > start)
            pieces.append(slug.mid(start, at - start));
        start = at + 1;
        if (!pieces.isEmpty())
            break;
    }
    if (start < slug.size())
        pieces.append(slug.mid(start));
    return pieces;
}
} // namespace

std::optional<QString> OwnKeys::key(KeyProvider provider) const
{
    const auto found = keys.constFind(rawValue(provider));
    if (found == keys.constEnd())
        return std::nullopt;
    // Trimmed on reading as well, since the map is public and fromJson fills it without setKey.
    const QString trimmed = found->trimmed();
    return trimmed.isEmpty() ? std::nullopt : std::optional(trimmed);
}

void OwnKeys::setKey(KeyProvider provider, const std::optional<QString> &key)
{
    const QString trimmed = key ? key->trimmed() : QString();
    if (trimmed.isEmpty())
        keys.remove(rawValue(provider));
    else
        keys.insert(rawValue(provider), trimmed);
}

QList<KeyProvider> OwnKeys::providers() const
{
    QList<KeyProvider> result;
    for (const KeyProvider provider : allCases<KeyProvider>()) {
        if (key(provider))
            result.append(provider);
    }
    return result;
}

std::optional<KeyProvider> OwnKeys::provider(const QString &slug) const
{
    // Slugs under "vantry/" are never served by an own key, whichever keys are saved.
    if (slug.isEmpty() || slug.startsWith(u"vantry/"))
        return std::nullopt;
    // This one model is served by OpenRouter only, never on its maker's key.
    if (slug != u"deepseek/deepseek-v4.1-flash-1017") {
        // The maker's own key wins over OpenRouter, which wins over Bedrock. A maker without a
        // saved key falls through to those two.
        if (const auto maker = KeyProviders::maker(slug); maker && key(*maker))
            return maker;
    }
    if (key(KeyProvider::OpenRouter))
        return KeyProvider::OpenRouter;
    // With only a Bedrock key, "openai/gpt-oss-120b" is served here, while "openai/gpt-5" gets no
    // provider.
    if (key(KeyProvider::Bedrock)) {
        const Slug parts = split(slug);
        if (parts.vendor == u"anthropic" || (parts.vendor == u"openai" && parts.name.startsWith(u"gpt-oss")))
            return KeyProvider::Bedrock;
    }
    return std::nullopt;
}

OwnKeys::Slug OwnKeys::split(const QString &slug)
{
    const QStringList pieces = splitOnce(slug);
    Slug result;
    // A slug without a vendor, such as "gpt-5", leaves vendor empty and becomes the name.
    if (pieces.size() == 2)
        result.vendor = pieces.first();
    const QString rest = pieces.isEmpty() ? slug : pieces.last();
    // "openai/gpt-5:free" has the rest "gpt-5:free", which is cut to "gpt-5".
    const QStringList tagged = rest.split(u':', Qt::SkipEmptyParts);
    if (!tagged.isEmpty())
        result.name = tagged.first();
    return result;
}

bool OwnKeys::isRegion(const QString &text)
{
    // The region becomes part of a host name, so nothing may trail it, not even a line break.
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(u"[a-z]{2}(-[a-z]+)+-[0-9]+"_s));
    // "us-gov-west-1" matches, as the middle group may repeat; "us-1" fails, as it needs at least
    // one word between.
    return pattern.match(text).hasMatch();
}

QString OwnKeys::nativeModel(const QString &slug, KeyProvider provider)
{
    const QString name = split(slug).name;
    switch (provider) {
    case KeyProvider::Anthropic:
    case KeyProvider::Bedrock:
        // Dots become dashes for these two: "anthropic/claude-opus-4.5" is sent as
        // "claude-opus-4-5".
        return QString(name).replace(u'.', u'-');
    case KeyProvider::OpenAI:
    case KeyProvider::Google:
        return name;
    case KeyProvider::DeepSeek:
        return name == u"deepseek-v4.1-flash" ? u"deepseek-flash"_s : name;
    case KeyProvider::OpenRouter:
        // OpenRouter gets the slug whole, with its vendor and any ":" tag.
        return slug;
    }
    return name;
}

QString OwnKeys::masked(const QString &key)
{
    const QString ellipsis = QString(QChar(0x2026));
    // Eight characters or fewer show nothing, because the last four would give away half the key
    // or more. Counting graphemes keeps a combined character in one piece.
    if (text::graphemeCount(key) < 9)
        return ellipsis;
    return ellipsis + text::graphemeSuffix(key, 4);
}

QByteArray OwnKeys::toJson() const
{
    QJsonObject keyObject;
    for (auto it = keys.constBegin(); it != keys.constEnd(); ++it)
        keyObject.insert(it.key(), it.value());
    const QJsonObject root{{u"keys"_s, keyObject}, {u"bedrockRegion"_s, bedrockRegion}};
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

std::optional<OwnKeys> OwnKeys::fromJson(const QByteArray &data)
{
    const std::optional<QJsonObject> root = json::parseObject(data);
    if (!root)
        return std::nullopt;
    OwnKeys result;
    // A key list with any value that is not text is unreadable as a whole: no keys.
    const QJsonValue keyValue = root->value(u"keys");
    if (keyValue.isObject()) {
        const QJsonObject keyObject = keyValue.toObject();
        QMap<QString, QString> decoded;
        bool readable = true;
        // One number among the values stops the loop and leaves the set without keys, yet the
        // region below is still read.
        for (auto it = keyObject.constBegin(); it != keyObject.constEnd() && readable; ++it) {
            readable = it.value().isString();
            decoded.insert(it.key(), it.value().toString());
        }
        if (readable)
            result.keys = std::move(decoded);
    }
    const QJsonValue region = root->value(u"bedrockRegion");
    // Text that fails the pattern, such as "US-East-1", leaves the default region in place, so a
    // damaged value never reaches a host name from here.
    if (region.isString() && isRegion(region.toString()))
        result.bedrockRegion = region.toString();
    return result;
}
