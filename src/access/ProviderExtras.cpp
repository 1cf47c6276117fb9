/*
 * Stores what a provider sent along with an assistant turn and puts it back when that turn is sent
 * again. The keep methods pick the extras out of a reply and pass them to remember; kept and
 * carryBack derive keys from the outgoing message and search with lookup. A turn is found only if
 * both sides build the same key from its text or call ids. The map is the only shared state, and
 * methods that hold its mutex must not call one another, since std::mutex is not recursive.
 */
#include "access/ProviderExtras.h"

#include "access/ProviderBodies.h"

#include <QJsonArray>

using namespace Qt::StringLiterals;

namespace {

// The text ids of a message's tool calls, in order (empty ones included; turnKeys drops them).
QStringList toolCallIds(const QJsonObject &message)
{
    QStringList ids;
    const QJsonArray calls = message.value("tool_calls"_L1).toArray();
    for (const QJsonValue &call : calls) {
        const QJsonValue id = call.toObject().value("id"_L1);
        if (id.isString())
            ids.append(id.toString());
    }
    return ids;
}

// What a Google tool call carries back when nothing was remembered for it: the documented value
// that tells the endpoint to skip its thought-signature check.
QJsonObject googleFallback()
{
    return QJsonObject{
        {u"google"_s, QJsonObject{{u"thought_signature"_s, u"skip_thought_signature_validator"_s}}}};
}

} // namespace

// Ids ["a", ""] with the text " hi " give ["tc:a", "tx:hi"]. The prefixes keep an id from matching
// an equal text, and trimming lets a turn be found again when only its outer whitespace has
// changed.
QStringList ProviderExtras::turnKeys(const QString &text, const QStringList &ids)
{
    QStringList keys;
    for (const QString &id : ids) {
        if (!id.isEmpty())
            keys.append(u"tc:"_s + id);
    }
    const QString trimmed = text.trimmed();
    if (!trimmed.isEmpty())
        keys.append(u"tx:"_s + trimmed);
    return keys;
}

void ProviderExtras::remember(const QJsonObject &extras, const QStringList &keys)
{
    if (keys.isEmpty())
        return;
    const std::lock_guard lock(m_mutex);
    // Tested before inserting, so a turn's keys go in together after any clearing, and the size
    // may pass the bound by one turn's keys. At 500 entries the store is kept; at 501 it is
    // emptied.
    if (m_carried.size() > bound)
        m_carried.clear();
    for (const QString &key : keys)
        m_carried.insert(key, extras);
}

std::optional<QJsonObject> ProviderExtras::lookup(const QString &key) const
{
    const std::lock_guard lock(m_mutex);
    const auto found = m_carried.constFind(key);
    if (found == m_carried.cend())
        return std::nullopt;
    // Returns a copy made under the lock; a reference could be left dangling by a later insert or
    // clear.
    return *found;
}

QJsonObject ProviderExtras::kept(const QJsonObject &message) const
{
    const QStringList keys = turnKeys(ProviderBodies::text(message.value("content"_L1)), toolCallIds(message));
    // Ids come first because they are specific to a call, while a short text such as "Done." may
    // occur in several turns and then finds the one remembered last.
    for (const QString &key : keys) {
        if (std::optional<QJsonObject> extras = lookup(key))
            return *extras;
    }
    return {};
}

qsizetype ProviderExtras::size() const
{
    const std::lock_guard lock(m_mutex);
    return m_carried.size();
}

void ProviderExtras::keepAnthropicExtras(const QJsonObject &reply)
{
    QJsonArray thinking;
    QString text;
    QStringList ids;
    const QJsonArray blocks = reply.value("content"_L1).toArray();
    for (const QJsonValue &value : blocks) {
        const QJsonObject block = value.toObject();
        const QJsonValue type = block.value("type"_L1);
        // Text pieces are joined without a separator, exactly as fromAnthropic joins them, so the
        // key matches the content that the rest of the program sees.
        if (type == "text"_L1)
            text += block.value("text"_L1).toString();
        else if (type == "thinking"_L1 || type == "redacted_thinking"_L1)
            thinking.append(block);
        else if (type == "tool_use"_L1)
            ids.append(block.value("id"_L1).toString());
    }
    if (!thinking.isEmpty())
        remember(QJsonObject{{u"anthropic_thinking"_s, thinking}}, turnKeys(text, ids));
}

void ProviderExtras::keepOpenAIExtras(const QJsonObject &message, KeyProvider provider)
{
    if (provider == KeyProvider::Google) {
        const QJsonArray calls = message.value("tool_calls"_L1).toArray();
        for (const QJsonValue &value : calls) {
            const QJsonObject call = value.toObject();
            const QString id = call.value("id"_L1).toString();
            // Stored per call and not per turn, since each call has its own extra content;
            // carryBack looks it up by the same single key.
            if (!id.isEmpty() && call.contains("extra_content"_L1))
                remember(QJsonObject{{u"extra_content"_s, call.value("extra_content"_L1)}}, {u"tc:"_s + id});
        }
    } else if (provider == KeyProvider::DeepSeek) {
        const QString reasoning = message.value("reasoning_content"_L1).toString();
        if (!reasoning.isEmpty()) {
            remember(QJsonObject{{u"reasoning_content"_s, reasoning}},
                     turnKeys(ProviderBodies::text(message.value("content"_L1)), toolCallIds(message)));
        }
    }
}

QJsonObject ProviderExtras::carryBack(const QJsonObject &message, KeyProvider provider) const
{
    const QJsonValue role = message.value("role"_L1);
    if (!role.isString())
        return message;
    QJsonObject out = message;
    // OpenAI and DeepSeek refuse a "name" on tool results; the others accept it.
    if (role == "tool"_L1 && (provider == KeyProvider::OpenAI || provider == KeyProvider::DeepSeek))
        out.remove("name"_L1);
    if (role != "assistant"_L1)
        return out;

    if (provider == KeyProvider::Google) {
        const QJsonArray calls = out.value("tool_calls"_L1).toArray();
        // Returning here also avoids adding an empty "tool_calls" to a message that had none.
        if (calls.isEmpty())
            return out;
        QJsonArray carried;
        for (const QJsonValue &value : calls) {
            // A call that already has its extra content is left alone, and an entry that is not an
            // object keeps its place.
            if (!value.isObject() || value.toObject().contains("extra_content"_L1)) {
                carried.append(value);
                continue;
            }
            QJsonObject call = value.toObject();
            const std::optional<QJsonObject> extras = lookup(u"tc:"_s + call.value("id"_L1).toString());
            // A call without an id searches for the bare "tc:", a key that neither turnKeys nor
            // keepOpenAIExtras makes, so it gets the fallback.
            call.insert(u"extra_content"_s, extras && extras->contains("extra_content"_L1)
                                                 ? extras->value("extra_content"_L1)
                                                 : QJsonValue(googleFallback()));
            carried.append(call);
        }
        out.insert(u"tool_calls"_s, carried);
    } else if (provider == KeyProvider::DeepSeek && !out.contains("reasoning_content"_L1)) {
        const QJsonObject extras = kept(out);
        // With nothing remembered the message goes out without the member, not with an empty one.
        if (extras.contains("reasoning_content"_L1))
            out.insert(u"reasoning_content"_s, extras.value("reasoning_content"_L1));
    }
    return out;
}
