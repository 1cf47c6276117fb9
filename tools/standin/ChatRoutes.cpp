// Chat completions: an echo of the user's last text, or what the script says.
#include "StandinServer.h"
#include "kit/EventStreamWriter.h"

#include <QHttpServerResponder>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpSocket>
#include <QUuid>

using namespace Qt::StringLiterals;
using httpkit::RecordedRequest;

namespace {
// Gaps between streamed chunks: long enough that a client sees them arrive one by one.
constexpr std::chrono::milliseconds chunkGap{20};

// Turns the script's short form into the API's tool calls, numbering the ids by position:
// call_standin_0, call_standin_1 and so on.
QJsonArray toolCallsOf(const QJsonArray &scripted)
{
    QJsonArray calls;
    for (qsizetype i = 0; i < scripted.size(); ++i) {
        const QJsonObject call = scripted.at(i).toObject();
        const QJsonValue arguments = call.value(u"arguments"_s);
        // The API carries arguments as JSON inside a string. Text from the script passes through
        // untouched, so a script can also send arguments that are not valid JSON; an object is
        // written compactly, and anything else becomes "{}".
        const QString text = arguments.isString() ? arguments.toString()
                                                  : QString::fromUtf8(QJsonDocument(arguments.toObject()).toJson(QJsonDocument::Compact));
        calls.append(QJsonObject{
            {u"id"_s, u"call_standin_%1"_s.arg(i)},
            {u"type"_s, u"function"_s},
            {u"function"_s, QJsonObject{{u"name"_s, call.value(u"name"_s).toString()}, {u"arguments"_s, text}}},
        });
    }
    return calls;
}

// Counts words in place of tokens, skipping the empty pieces between double spaces: a prompt "say
// hello" and a reply "hello" give 2, 1 and 3.
QJsonObject usage(const QString &prompt, const QString &reply)
{
    const auto words = [](const QString &text) { return qsizetype(text.split(u' ', Qt::SkipEmptyParts).size()); };
    return {{u"prompt_tokens"_s, words(prompt)},
            {u"completion_tokens"_s, words(reply)},
            {u"total_tokens"_s, words(prompt) + words(reply)}};
}
} // namespace

QString StandinServer::lastUserText(const QJsonObject &body)
{
    const QJsonArray messages = body.value(u"messages"_s).toArray();
    // Searches from the end, so an earlier user message is used only when no later one exists.
    // Assistant and tool messages after it are passed over.
    for (qsizetype i = messages.size() - 1; i >= 0; --i) {
        const QJsonObject message = messages.at(i).toObject();
        if (message.value(u"role"_s).toString() != u"user"_s)
            continue;
        const QJsonValue content = message.value(u"content"_s);
        if (content.isString())
            return content.toString();
        // Content may also be a list of parts. Only the text parts count, joined by line breaks; a
        // message with images alone gives an empty text and the search still stops there.
        QStringList texts;
        for (const QJsonValue &part : content.toArray()) {
            if (part.toObject().value(u"type"_s).toString() == u"text"_s)
                texts.append(part.toObject().value(u"text"_s).toString());
        }
        return texts.join(u'\n');
    }
    return {};
}

// Gives the tool's result only when the conversation ends with one. A null string means that it
// does not, so callers must test for null and not for empty.
QString StandinServer::endingToolResult(const QJsonObject &body)
{
    const QJsonArray messages = body.value(u"messages"_s).toArray();
    if (messages.isEmpty())
        return {};
    const QJsonObject last = messages.last().toObject();
    if (last.value(u"role"_s).toString() != u"tool"_s)
        return {};
    // An empty result is still a result.
    const QString content = last.value(u"content"_s).toString();
    // Content that is missing or not text reads as a null string, which would look like "no tool
    // result"; it is replaced by an empty string that is not null.
    return content.isNull() ? u""_s : content;
}

// Validates the request, builds one assistant message from the prompt and the rule, and sends it
// either as a stream or as a single answer.
StandinServer::Answer StandinServer::chatCompletions(const RecordedRequest &request, const ScriptRule *rule,
                                                     std::shared_ptr<QHttpServerResponder> &responder)
{
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(request.body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return error(400, u"The request body is not a JSON object."_s);
    const QJsonObject body = document.object();
    if (!body.value(u"model"_s).isString() || !body.value(u"messages"_s).isArray())
        return error(400, u"The request needs \"model\" (text) and \"messages\" (a list)."_s);
    const QString model = body.value(u"model"_s).toString();
    const QString prompt = lastUserText(body);

    QJsonObject message{{u"role"_s, u"assistant"_s}};
    QString reply = prompt;
    if (rule) {
        // A status other than 200 or a body of its own replaces the whole completion, so such a
        // rule is answered without a stream even when one was asked for.
        if (rule->status != 200 || rule->body)
            return scripted(*rule);
        reply = rule->message.value_or(prompt);
        if (!rule->toolCalls.isEmpty())
            message.insert(u"tool_calls"_s, toolCallsOf(rule->toolCalls));
    }
    const bool calling = message.contains(u"tool_calls"_s);
    // Tool calls without a message of their own carry null content instead of the echo. With the
    // prompt "list files", a rule with calls and no message gives null; with the message "Looking"
    // it gives "Looking".
    message.insert(u"content"_s, calling && reply == prompt ? QJsonValue(QJsonValue::Null) : QJsonValue(reply));

    // A hanging rule takes the path below even when a stream is asked for, because the hang is
    // carried by the Answer.
    if (body.value(u"stream"_s).toBool() && !(rule && rule->hang)) {
        // Moving the responder leaves the caller's pointer empty: the stream now owns the reply,
        // and the empty Answer returned must not be sent through it.
        stream(std::move(responder), message, model);
        return {};
    }
    Answer answer = json(200, QJsonObject{
        {u"id"_s, u"chatcmpl-"_s + QUuid::createUuid().toString(QUuid::Id128)},
        {u"object"_s, u"chat.completion"_s},
        {u"model"_s, model},
        {u"choices"_s, QJsonArray{QJsonObject{{u"index"_s, 0},
                                              {u"message"_s, message},
                                              {u"finish_reason"_s, calling ? u"tool_calls"_s : u"stop"_s}}}},
        {u"usage"_s, usage(prompt, reply)},
    });
    if (rule) {
        answer.delay = rule->delay;
        answer.hang = rule->hang;
    }
    return answer;
}

// Prepares every event up front, writes the head through the responder, and then leaves the body
// to a writer that works on the socket directly.
void StandinServer::stream(std::shared_ptr<QHttpServerResponder> responder, const QJsonObject &message,
                           const QString &model)
{
    const auto chunk = [&model](const QJsonObject &delta, const QJsonValue &finish) {
        return QJsonDocument(QJsonObject{
                                 {u"object"_s, u"chat.completion.chunk"_s},
                                 {u"model"_s, model},
                                 {u"choices"_s, QJsonArray{QJsonObject{{u"index"_s, 0},
                                                                       {u"delta"_s, delta},
                                                                       {u"finish_reason"_s, finish}}}},
                             })
            .toJson(QJsonDocument::Compact);
    };
    QList<QByteArray> events;
    // The first delta carries the role alone; the text and the calls follow in deltas of their
    // own.
    events.append(chunk(QJsonObject{{u"role"_s, u"assistant"_s}}, QJsonValue::Null));
    // The text in pieces of a word each, spaces kept, so the client joins them back exactly.
    const QString text = message.value(u"content"_s).toString();
    qsizetype start = 0;
    while (start < text.size()) {
        // Searching from start + 1 skips the space that begins a piece, so each piece has at least
        // one character and the loop ends. "one two  three" is sent as "one", " two", " " and "
        // three".
        qsizetype end = text.indexOf(u' ', start + 1);
        end = end < 0 ? text.size() : end;
        events.append(chunk(QJsonObject{{u"content"_s, text.mid(start, end - start)}}, QJsonValue::Null));
        start = end;
    }
    // Null content reads as an empty text above, so a message with calls alone goes straight from
    // the role to the calls.
    const QJsonArray calls = message.value(u"tool_calls"_s).toArray();
    for (qsizetype i = 0; i < calls.size(); ++i) {
        QJsonObject call = calls.at(i).toObject();
        // Streamed calls need an index, by which the client tells which call a delta belongs to.
        // Each call is sent whole in one delta.
        call.insert(u"index"_s, i);
        events.append(chunk(QJsonObject{{u"tool_calls"_s, QJsonArray{call}}}, QJsonValue::Null));
    }
    // The finish reason comes in a last chunk with an empty delta; in the chunks before it, it is
    // null.
    events.append(chunk(QJsonObject{}, calls.isEmpty() ? u"stop"_s : u"tool_calls"_s));
    events.append("[DONE]");

    responder->writeStatusLine(QHttpServerResponder::StatusCode::Ok);
    responder->writeHeader("Content-Type", "text/event-stream");
    responder->writeHeader("Cache-Control", "no-cache");
    // The events bypass the responder and their total length is not announced, so the body is sent
    // in HTTP chunks. The client knows it is complete by the closing chunk, which the callback
    // below writes.
    responder->writeHeader("Transfer-Encoding", "chunked");
    responder->writeBody(QByteArray()); // ends the head
    auto *writer = new httpkit::EventStreamWriter(responder->socket(), httpkit::eventPieces(events, chunkGap), true, this);
    // The responder lives as long as the writer writes through its socket.
    writer->start([responder] { responder->socket()->write(httpkit::lastChunk); });
}
