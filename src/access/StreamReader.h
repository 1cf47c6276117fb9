#pragma once

#include "access/KeyProvider.h"

#include <QByteArrayView>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// The state of one streamed reply. It turns each provider event into OpenAI-style chunks
// ({"choices": [{"index": 0, "delta": {...}, "finish_reason": ...}]}, {"usage": {...}},
// {"error": {"message": ...}}) and collects what the turn's extras are remembered under.
// Anthropic events are translated; the others already are chunks and pass through unchanged.
class StreamReader final
{
public:
    // Extras to remember at the normal end of a stream, and the turn keys to remember them under.
    struct Keep {
        QJsonObject value;
        QStringList keys;
        bool operator==(const Keep &) const = default;
    };

    explicit StreamReader(KeyProvider provider);

    // One line of a server-sent event stream: the chunks of its "data:" payload. Other lines,
    // payloads that are not JSON objects and unknown events give nothing.
    [[nodiscard]] QList<QJsonObject> readLine(QByteArrayView line);
    // "[DONE]" arrived, or Anthropic's last event: nothing more is to be read.
    [[nodiscard]] bool hasEnded() const { return m_done || m_isFinished; }

    // The chunks for one event (zero or one for Anthropic, the event itself for the others).
    [[nodiscard]] QList<QJsonObject> read(const QJsonObject &event);
    [[nodiscard]] QList<QJsonObject> anthropic(const QJsonObject &event);
    [[nodiscard]] QList<QJsonObject> openAI(const QJsonObject &event);
    // Set by Anthropic's "message_stop": nothing more is read after that event.
    [[nodiscard]] bool isFinished() const { return m_isFinished; }
    [[nodiscard]] const QString &text() const { return m_text; }
    [[nodiscard]] QList<Keep> toKeep() const;

    // {"choices": [{"index": 0, "delta": <delta>}]}
    [[nodiscard]] static QJsonObject delta(const QJsonObject &delta);
    // A whole reply in the one reply form, cut into chunks: an error chunk when it has "error",
    // one choice chunk with the whole text, reasoning, tool calls (indexed) and finish reason, and
    // a usage chunk when it has "usage".
    [[nodiscard]] static QList<QJsonObject> chunks(const QJsonObject &completion);

private:
    KeyProvider m_provider;
    bool m_done = false;
    bool m_isFinished = false;
    QString m_text;
    QString m_reasoning;
    QMap<qint64, QString> m_toolIDs;     // tool position -> call id
    QMap<qint64, QJsonValue> m_extras;   // tool position -> "extra_content"
    QMap<qint64, qint64> m_blockTool;    // Anthropic content-block index -> tool position
    // A thinking block as it streams in; the block is built once, when it is kept.
    struct Thinking {
        QString thinking;
        QString signature;
        std::optional<QJsonObject> redacted; // a redacted block, kept as it came
    };
    QMap<qint64, Thinking> m_thinking; // Anthropic content-block index -> thinking block
    QList<qint64> m_thinkingOrder;
    QSet<qint64> m_toolsWithInput;     // tool positions that had a non-empty input fragment
    qint64 m_nextTool = 0;
    qint64 m_inputTokens = 0;
    qint64 m_outputTokens = 0;
};
