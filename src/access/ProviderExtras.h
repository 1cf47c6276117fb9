#pragma once

#include "access/KeyProvider.h"

#include <QHash>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <mutex>
#include <optional>

// What Anthropic, DeepSeek and Google hand back with an assistant turn and expect to see again
// with that turn in the next request: Anthropic's thinking blocks, DeepSeek's reasoning text and
// the "extra_content" of each Google tool call. The rest of the application only keeps a turn's
// text and tool calls, so the own-key client remembers these here, in memory, keyed by the turn.
//
// Shared by reply conversion, stream reading and request building, which may run at once: every
// access takes the one mutex, for a single lookup or a single remember, never across a wait.
class ProviderExtras final
{
public:
    // More entries than this and the next remember starts from an empty store.
    static constexpr qsizetype bound = 500;

    ProviderExtras() = default;
    ProviderExtras(const ProviderExtras &) = delete;
    ProviderExtras &operator=(const ProviderExtras &) = delete;

    // The keys a turn is stored under: "tc:" + each non-empty tool-call id, in order, then
    // "tx:" + the text trimmed, when that is not empty. Empty when the turn has neither.
    [[nodiscard]] static QStringList turnKeys(const QString &text, const QStringList &ids);

    // Stores the extras under every key, emptying the store first when it is over the bound.
    // An empty key list stores nothing.
    void remember(const QJsonObject &extras, const QStringList &keys);

    // The extras stored under one key.
    [[nodiscard]] std::optional<QJsonObject> lookup(const QString &key) const;
    // The extras remembered for an assistant message (chat-completions form), found through its
    // tool-call ids first and its text last; an empty object when nothing is remembered.
    [[nodiscard]] QJsonObject kept(const QJsonObject &message) const;
    [[nodiscard]] qsizetype size() const;

    // Remembers the thinking and redacted-thinking blocks of a whole Anthropic Messages reply under
    // the keys of its text and tool-use ids.
    void keepAnthropicExtras(const QJsonObject &reply);
    // Remembers DeepSeek's reasoning or Google's per-call extra content of the message of a
    // chat-completions reply; other providers have none.
    void keepOpenAIExtras(const QJsonObject &message, KeyProvider provider);

    // One outgoing chat-completions message with what was remembered for it put back, and a tool
    // message's "name" dropped for the providers that refuse it.
    [[nodiscard]] QJsonObject carryBack(const QJsonObject &message, KeyProvider provider) const;

private:
    mutable std::mutex m_mutex;
    QHash<QString, QJsonObject> m_carried;
};
