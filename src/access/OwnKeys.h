#pragma once

#include "access/KeyProvider.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

// The user's own API keys, one per provider, and the AWS region used with a Bedrock key.
// Stored as one JSON secret: {"keys": {"<provider raw value>": "<key>"}, "bedrockRegion": "..."}.
struct OwnKeys {
    // Provider raw value to key text, stored trimmed.
    QMap<QString, QString> keys;
    QString bedrockRegion = defaultRegion();

    [[nodiscard]] static QString defaultRegion() { return QStringLiteral("us-east-1"); }

    // The provider's key, trimmed; none when missing or blank.
    [[nodiscard]] std::optional<QString> key(KeyProvider provider) const;
    // Stores the key trimmed; none or a blank text removes the provider's entry.
    void setKey(KeyProvider provider, const std::optional<QString> &key);

    // The providers that have a key, in provider order.
    [[nodiscard]] QList<KeyProvider> providers() const;
    [[nodiscard]] bool isEmpty() const { return providers().isEmpty(); }

    // Which saved key serves the model of a slug, if any.
    [[nodiscard]] std::optional<KeyProvider> provider(const QString &slug) const;

    struct Slug {
        QString vendor;
        QString name;
    };
    // "anthropic/claude-opus-5" -> {anthropic, claude-opus-5}; a ":" tag is dropped from the name.
    [[nodiscard]] static Slug split(const QString &slug);
    // Whether the text has the form of an AWS region ("eu-central-1"), anchored at both ends.
    [[nodiscard]] static bool isRegion(const QString &text);
    // The model name to send to the provider for an app model slug.
    [[nodiscard]] static QString nativeModel(const QString &slug, KeyProvider provider);
    // A key as it may be shown: "…" and its last four characters, or "…" alone for a short key.
    [[nodiscard]] static QString masked(const QString &key);

    // The stored form. Decoding is lenient: missing or odd members fall back to the defaults; only
    // bytes that are not a JSON object give none.
    [[nodiscard]] QByteArray toJson() const;
    [[nodiscard]] static std::optional<OwnKeys> fromJson(const QByteArray &data);

    bool operator==(const OwnKeys &other) const = default;
};
