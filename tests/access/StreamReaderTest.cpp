/*
 * Checks how provider replies turn into chat chunks in the OpenAI style, and how a byte stream is
 * cut into lines. The streaming tests parse literal events and feed them in order to one
 * StreamReader, which carries state from event to event; the gathered chunks are then compared as
 * JSON text, and the same reader may be asked for its text, its finished state and what to keep
 * with the turn. The static StreamReader::chunks takes a complete reply at once and is held to the
 * same chunk shape. The line tests hand packets to an EventStreamLines and call finish() after the
 * last one. No reader is shared between tests.
 */
#include "access/EventStreamLines.h"
#include "access/ProviderExtras.h"
#include "access/ProviderReplies.h"
#include "access/StreamReader.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
// Text that does not parse, or whose top level is not an object, gives an empty object and no
// failure of its own, so a mistyped literal shows up only in a later comparison.
QJsonObject obj(const char *json)
{
    return QJsonDocument::fromJson(json).object();
}

// The chunks come back as one flat list: an event that yields nothing leaves no gap, and the list
// does not tell which event a chunk came from. The reader keeps its state, so a test can go on
// reading from it or query it afterwards.
QList<QJsonObject> readAll(StreamReader &reader, std::initializer_list<const char *> events)
{
    QList<QJsonObject> chunks;
    for (const char *event : events)
        chunks += reader.read(obj(event));
    return chunks;
}

// QJsonObject keeps its keys sorted, so equal objects print the same whatever order their literals
// used. A string also makes a failed comparison readable in the test output.
std::string text(const QList<QJsonObject> &chunks)
{
    QJsonArray array;
    for (const QJsonObject &chunk : chunks)
        array.append(chunk);
    return QJsonDocument(array).toJson(QJsonDocument::Compact).toStdString();
}

// The expected literals take the same way through obj and text as the actual chunks, so their
// spacing and key order do not matter. The number of chunks and their order do.
void expectChunks(const QList<QJsonObject> &actual, std::initializer_list<const char *> expected)
{
    QList<QJsonObject> wanted;
    for (const char *chunk : expected)
        wanted.append(obj(chunk));
    EXPECT_EQ(text(actual), text(wanted));
}
} // namespace

TEST(StreamReader, TranslatesAnAnthropicTurnOfText)
{
    StreamReader reader(KeyProvider::Anthropic);
    const QList<QJsonObject> chunks = readAll(
        reader, {R"({"type":"message_start","message":{"usage":{"input_tokens":10,"cache_read_input_tokens":90}}})",
                 R"({"type":"content_block_start","index":0,"content_block":{"type":"text","text":""}})",
                 R"({"type":"ping"})",
                 R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"Hel"}})",
                 R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"lo"}})",
                 R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":""}})",
                 R"({"type":"content_block_stop","index":0})",
                 R"({"type":"message_delta","delta":{"stop_reason":"end_turn"},"usage":{"output_tokens":25}})"});
    // A stop reason alone does not finish the reader; message_stop does. That event is therefore
    // read apart from the others, to look at the state on both sides of it.
    EXPECT_FALSE(reader.isFinished());
    const QList<QJsonObject> last = reader.read(obj(R"({"type":"message_stop"})"));
    EXPECT_TRUE(reader.isFinished());
    // The start of an empty text block, the ping and the block's stop give no chunk, while an
    // empty text delta still gives one with empty content. Cached input counts as prompt: 10 + 90
    // = 100, and with 25 output tokens the total is 125.
    expectChunks(chunks + last,
                 {R"({"choices":[{"index":0,"delta":{"content":"Hel"}}]})",
                  R"({"choices":[{"index":0,"delta":{"content":"lo"}}]})",
                  R"({"choices":[{"index":0,"delta":{"content":""}}]})",
                  R"({"choices":[{"index":0,"delta":{},"finish_reason":"stop"}]})",
                  R"({"usage":{"prompt_tokens":100,"completion_tokens":25,"total_tokens":125}})"});
    EXPECT_EQ(reader.text(), u"Hello"_s);
    EXPECT_TRUE(reader.toKeep().isEmpty());
}

TEST(StreamReader, GivesAnthropicToolsPositionsInReplyOrder)
{
    StreamReader reader(KeyProvider::Anthropic);
    // Content blocks 1 and 3 are the first and second tools, so they become positions 0 and 1. The
    // delta for block 2, which no tool opened, is dropped, as are the image block and the stop
    // reason that is not a string. A missing id or partial_json becomes an empty string.
    const QList<QJsonObject> chunks = readAll(
        reader,
        {R"({"type":"content_block_start","index":1,"content_block":{"type":"tool_use","id":"toolu_a","name":"read"}})",
         R"({"type":"content_block_delta","index":1,"delta":{"type":"input_json_delta","partial_json":"{\"pa"}})",
         R"({"type":"content_block_start","index":3,"content_block":{"type":"tool_use","name":"list"}})",
         R"({"type":"content_block_delta","index":2,"delta":{"type":"input_json_delta","partial_json":"lost"}})",
         R"({"type":"content_block_delta","index":3,"delta":{"type":"input_json_delta"}})",
         R"({"type":"content_block_delta","index":1,"delta":{"type":"input_json_delta","partial_json":"th\":1}"}})",
         R"({"type":"content_block_start","content_block":{"type":"image"}})",
         R"({"type":"message_delta","delta":{"stop_reason":"tool_use"},"usage":{"output_tokens":"many"}})",
         R"({"type":"message_delta","delta":{"stop_reason":7}})"});
    // The fragments of the two calls interleave, and the position is what ties them together: both
    // pieces at position 0 join to {"path":1}.
    expectChunks(
        chunks,
        {R"({"choices":[{"index":0,"delta":{"tool_calls":[{"index":0,"id":"toolu_a","type":"function","function":{"name":"read","arguments":""}}]}}]})",
         R"({"choices":[{"index":0,"delta":{"tool_calls":[{"index":0,"function":{"arguments":"{\"pa"}}]}}]})",
         R"({"choices":[{"index":0,"delta":{"tool_calls":[{"index":1,"id":"","type":"function","function":{"name":"list","arguments":""}}]}}]})",
         R"({"choices":[{"index":0,"delta":{"tool_calls":[{"index":1,"function":{"arguments":""}}]}}]})",
         R"({"choices":[{"index":0,"delta":{"tool_calls":[{"index":0,"function":{"arguments":"th\":1}"}}]}}]})",
         R"({"choices":[{"index":0,"delta":{},"finish_reason":"tool_calls"}]})"});
}

TEST(StreamReader, AssemblesAnthropicThinkingToKeepWithTheTurn)
{
    StreamReader reader(KeyProvider::Anthropic);
    // The thinking and signature come in pieces, with an empty piece among them and one for block
    // 5, which was never started. The text block already carries text in its start event, and of
    // the two errors only the second has a message.
    const QList<QJsonObject> chunks = readAll(
        reader,
        {R"({"type":"content_block_start","index":0,"content_block":{"type":"thinking","thinking":""}})",
         R"({"type":"content_block_delta","index":0,"delta":{"type":"thinking_delta","thinking":"Let me"}})",
         R"({"type":"content_block_delta","index":0,"delta":{"type":"thinking_delta","thinking":""}})",
         R"({"type":"content_block_delta","index":0,"delta":{"type":"thinking_delta","thinking":" see"}})",
         R"({"type":"content_block_delta","index":0,"delta":{"type":"signature_delta","signature":"sig"}})",
         R"({"type":"content_block_delta","index":0,"delta":{"type":"signature_delta","signature":"nature"}})",
         R"({"type":"content_block_start","index":1,"content_block":{"type":"redacted_thinking","data":"opaque"}})",
         R"({"type":"content_block_delta","index":5,"delta":{"type":"thinking_delta","thinking":"orphan"}})",
         R"({"type":"content_block_start","index":2,"content_block":{"type":"text","text":"Answer "}})",
         R"({"type":"content_block_start","index":3,"content_block":{"type":"tool_use","id":"toolu_1","name":"x"}})",
         R"({"type":"error","error":{"type":"overloaded_error"}})",
         R"({"type":"error","error":{"message":"Overloaded"}})"});
    // An empty thinking delta gives no chunk, unlike an empty text delta, and neither do
    // signatures or redacted thinking. The piece without a block is still shown as reasoning. An
    // error without a message gets a general one.
    expectChunks(chunks,
                 {R"({"choices":[{"index":0,"delta":{"reasoning":"Let me"}}]})",
                  R"({"choices":[{"index":0,"delta":{"reasoning":" see"}}]})",
                  R"({"choices":[{"index":0,"delta":{"reasoning":"orphan"}}]})",
                  R"({"choices":[{"index":0,"delta":{"content":"Answer "}}]})",
                  R"({"choices":[{"index":0,"delta":{"tool_calls":[{"index":0,"id":"toolu_1","type":"function","function":{"name":"x","arguments":""}}]}}]})",
                  R"({"error":{"message":"Anthropic stopped with an error."}})",
                  R"({"error":{"message":"Overloaded"}})"});
    // An error is passed on but does not count as the end of the turn.
    EXPECT_FALSE(reader.isFinished());
    const QList<StreamReader::Keep> keep = reader.toKeep();
    ASSERT_EQ(keep.size(), 1);
    // The kept value can be found by the id of the tool call or by the reply's text, which is
    // trimmed for the key: "Answer " becomes tx:Answer.
    EXPECT_EQ(keep.first().keys, (QStringList{u"tc:toolu_1"_s, u"tx:Answer"_s}));
    // Thinking is joined across its deltas ("Let me" + " see") and so is the signature ("sig" +
    // "nature"); redacted data stays as it came. The blocks keep their order, and the orphan piece
    // is left out because it belongs to no block.
    EXPECT_EQ(keep.first().value,
              obj(R"({"anthropic_thinking":[{"type":"thinking","thinking":"Let me see","signature":"signature"},
                                            {"type":"redacted_thinking","data":"opaque"}]})"));
}

TEST(StreamReader, AnAnthropicCallWithoutInputHasEmptyObjectArguments)
{
    StreamReader reader(KeyProvider::Anthropic);
    // The first call receives nothing but an empty fragment, the second a complete "{}". The last
    // stop names a block that was never started and must yield nothing.
    const QList<QJsonObject> chunks = readAll(
        reader,
        {R"({"type":"content_block_start","index":0,"content_block":{"type":"tool_use","id":"toolu_a","name":"now","input":{}}})",
         R"({"type":"content_block_delta","index":0,"delta":{"type":"input_json_delta","partial_json":""}})",
         R"({"type":"content_block_stop","index":0})",
         R"({"type":"content_block_start","index":1,"content_block":{"type":"tool_use","id":"toolu_b","name":"read"}})",
         R"({"type":"content_block_delta","index":1,"delta":{"type":"input_json_delta","partial_json":"{}"}})",
         R"({"type":"content_block_stop","index":1})",
         R"({"type":"content_block_stop","index":7})"});
    // The stop of the first block adds "{}", so its joined arguments are valid JSON. The second
    // already has its "{}", and adding another at its stop would make "{}{}", which does not
    // parse.
    expectChunks(
        chunks,
        {R"({"choices":[{"index":0,"delta":{"tool_calls":[{"index":0,"id":"toolu_a","type":"function","function":{"name":"now","arguments":""}}]}}]})",
         R"({"choices":[{"index":0,"delta":{"tool_calls":[{"index":0,"function":{"arguments":""}}]}}]})",
         R"({"choices":[{"index":0,"delta":{"tool_calls":[{"index":0,"function":{"arguments":"{}"}}]}}]})",
         R"({"choices":[{"index":0,"delta":{"tool_calls":[{"index":1,"id":"toolu_b","type":"function","function":{"name":"read","arguments":""}}]}}]})",
         R"({"choices":[{"index":0,"delta":{"tool_calls":[{"index":1,"function":{"arguments":"{}"}}]}}]})"});
}

TEST(StreamReader, ARefusalIsTheReplysText)
{
    StreamReader reader(KeyProvider::OpenAI);
    // The refusal is copied into the null content and also stays in its own field, so a client
    // that reads only content still shows it.
    expectChunks(readAll(reader, {R"({"choices":[{"index":0,"delta":{"role":"assistant","content":null,"refusal":"I can't help with that."}}]})"}),
                 {R"({"choices":[{"index":0,"delta":{"role":"assistant","content":"I can't help with that.","refusal":"I can't help with that."}}]})"});
    EXPECT_EQ(reader.text(), u"I can't help with that."_s);

    // A whole reply treats a refusal the same way, but here the chunk is built anew: it carries
    // neither the role nor the refusal field.
    const QList<QJsonObject> whole = StreamReader::chunks(
        obj(R"({"choices":[{"message":{"role":"assistant","content":null,"refusal":"No."},"finish_reason":"stop"}]})"));
    expectChunks(whole, {R"({"choices":[{"index":0,"delta":{"content":"No."},"finish_reason":"stop"}]})"});
}

TEST(StreamReader, TokenCountsStayWithinWhatJsonKeeps)
{
    // Counts near 2^63 would overflow their sum; negative ones are not counts.
    StreamReader reader(KeyProvider::Anthropic);
    const QList<QJsonObject> chunks = readAll(
        reader,
        {R"({"type":"message_start","message":{"usage":{"input_tokens":9e18,"cache_creation_input_tokens":9e18,"cache_read_input_tokens":9.2e18}}})",
         R"({"type":"message_delta","delta":{"stop_reason":"end_turn"},"usage":{"output_tokens":-5}})",
         R"({"type":"message_stop"})"});
    // Only the closing usage chunk matters here. The prompt count is capped at 2^53 =
    // 9007199254740992, up to which a double holds every whole number exactly; the output of -5
    // counts as 0, so the total equals the prompt.
    expectChunks({chunks.constLast()},
                 {R"({"usage":{"prompt_tokens":9007199254740992,"completion_tokens":0,"total_tokens":9007199254740992}})"});

    ProviderExtras carried;
    const QJsonObject reply = ProviderReplies::fromAnthropic(
        obj(R"({"content":[{"type":"text","text":"hi"}],"usage":{"input_tokens":9e18,"cache_read_input_tokens":9e18,"output_tokens":9e18}})"),
        carried);
    // The path for whole replies has the same cap. The total is capped as well: two counts of 2^53
    // give 2^53 and not 2^54.
    EXPECT_EQ(reply.value(u"usage"_s).toObject(),
              obj(R"({"prompt_tokens":9007199254740992,"completion_tokens":9007199254740992,"total_tokens":9007199254740992})"));
    // A value that is not a whole number of zero or more reads as 0; 12.5 is not rounded.
    EXPECT_EQ(ProviderReplies::tokenCount(QJsonValue(-1)), 0);
    EXPECT_EQ(ProviderReplies::tokenCount(QJsonValue(12.5)), 0);
    EXPECT_EQ(ProviderReplies::tokenCount(QJsonValue(1234)), 1234);
}

TEST(StreamReader, PassesOpenAIStyleEventsThroughAndKeepsTheirExtras)
{
    // `events` does not own its strings' array: that array lives as long as `rows` below, so a Row
    // copied out of the table must not outlive it.
    struct Row {
        KeyProvider provider;
        std::initializer_list<const char *> events;
        QList<StreamReader::Keep> keep;
    };
    // DeepSeek's reasoning is joined over its events and kept under the call id and the trimmed
    // text, but nothing is kept when there was none. Google's extra_content is kept under its
    // call's id alone; a call without extras, or without an id to find it by, adds nothing. For
    // OpenAI the same reasoning_content field is not kept, and choices that are empty or hold no
    // object do no harm.
    const Row rows[] = {
        {KeyProvider::DeepSeek,
         {R"({"choices":[{"index":0,"delta":{"reasoning_content":"Two "}}]})",
          R"({"choices":[{"index":0,"delta":{"reasoning_content":"and two"}}]})",
          R"({"choices":[{"index":0,"delta":{"content":" Four "}}]})",
          R"({"choices":[{"index":0,"delta":{"tool_calls":[{"index":0,"id":"call_1","function":{"name":"f"}}]}}]})",
          R"({"usage":{"prompt_tokens":3,"completion_tokens":4}})"},
         {StreamReader::Keep{obj(R"({"reasoning_content":"Two and two"})"), {u"tc:call_1"_s, u"tx:Four"_s}}}},
        {KeyProvider::Google,
         {R"({"choices":[{"delta":{"tool_calls":[{"index":0,"id":"call_g","extra_content":{"google":{"thought_signature":"s1"}}}]}}]})",
          R"({"choices":[{"delta":{"tool_calls":[{"index":1,"id":"call_h"}]}}]})",
          R"({"choices":[{"delta":{"tool_calls":[{"index":2,"extra_content":"no id"}]}}]})"},
         {StreamReader::Keep{obj(R"({"extra_content":{"google":{"thought_signature":"s1"}}})"), {u"tc:call_g"_s}}}},
        {KeyProvider::OpenAI,
         {R"({"choices":[{"delta":{"content":"Hi","reasoning_content":"hmm"}}]})", R"({"error":{"message":"x"}})",
          R"({"choices":[]})", R"({"choices":["odd"]})"},
         {}},
        {KeyProvider::DeepSeek, {R"({"choices":[{"delta":{"content":"No reasoning"}}]})"}, {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(rawValue(row.provider).toStdString());
        StreamReader reader(row.provider);
        // Each event must come back as exactly one equal chunk, errors and bare usage included.
        // What is kept is gathered on the side and must not alter what passes through.
        for (const char *event : row.events)
            EXPECT_EQ(reader.read(obj(event)), QList<QJsonObject>{obj(event)});
        EXPECT_FALSE(reader.isFinished());
        EXPECT_EQ(reader.toKeep(), row.keep);
    }
}

TEST(StreamReader, CutsAWholeReplyIntoChunks)
{
    // The whole message becomes a single delta without its role. Tool calls are numbered by their
    // place in the list, so the second gets 1 although it came with index 7, and usage follows in
    // a chunk of its own.
    expectChunks(
        StreamReader::chunks(obj(R"({"choices":[{"index":0,"message":{"role":"assistant","content":"Here",
            "reasoning":"why","tool_calls":[{"id":"a","type":"function","function":{"name":"f","arguments":"{}"}},
            {"id":"b","index":7,"function":{"name":"g","arguments":"{}"}}]},"finish_reason":"tool_calls"}],
            "usage":{"prompt_tokens":1,"completion_tokens":2,"total_tokens":3}})")),
        {R"({"choices":[{"index":0,"delta":{"reasoning":"why","content":"Here","tool_calls":[
            {"index":0,"id":"a","type":"function","function":{"name":"f","arguments":"{}"}},
            {"index":1,"id":"b","function":{"name":"g","arguments":"{}"}}]},"finish_reason":"tool_calls"}]})",
         R"({"usage":{"prompt_tokens":1,"completion_tokens":2,"total_tokens":3}})"});
    // The error comes before the choices. Empty content is left out, reasoning_content is renamed
    // to reasoning, and a missing finish_reason becomes null.
    expectChunks(StreamReader::chunks(obj(R"({"error":{"message":"bad"},"choices":[{"message":{"content":"",
                     "reasoning_content":"deep"}}]})")),
                 {R"({"error":{"message":"bad"}})",
                  R"({"choices":[{"index":0,"delta":{"reasoning":"deep"},"finish_reason":null}]})"});
    // The presence of the key decides, not its value: a null error and a usage that is no object
    // are both passed on.
    expectChunks(StreamReader::chunks(obj(R"({"error":null,"usage":5})")), {R"({"error":null})", R"({"usage":5})"});
    // With no choice, error or usage there is nothing to send, and other keys such as id do not
    // make a chunk.
    EXPECT_TRUE(StreamReader::chunks(obj(R"({"choices":[],"id":"x"})")).isEmpty());
}

TEST(EventStreamLines, EndsLinesAtLfCrLfAndCrAcrossPackets)
{
    struct Row {
        const char *name;
        QList<QByteArray> packets;
        QList<QByteArray> lines; // the last one may come from finish()
    };
    // A CR ends a line, and an LF right after it belongs to the same ending, even when it arrives
    // in a later packet or after an empty one. A reader that forgot the CR in between would report
    // an extra empty line, which in an event stream marks the end of an event.
    const Row rows[] = {
        {"lf", {"data: a\n\ndata: b\n"}, {"data: a", "", "data: b"}},
        {"crlf", {"data: a\r\n\r\ndata: b\r\n"}, {"data: a", "", "data: b"}},
        {"cr", {"data: a\r\rdata: b\r"}, {"data: a", "", "data: b"}},
        {"crlf split between packets", {"data: a\r", "\ndata: b\r", "\n"}, {"data: a", "data: b"}},
        {"cr then a new line in the next packet", {"data: a\r", "data: b\n"}, {"data: a", "data: b"}},
        {"cr then an empty packet", {"data: a\r", "", "\ndata: b\n"}, {"data: a", "data: b"}},
        {"line split across packets", {"da", "ta: {\"x\"", ":1}", "\n"}, {"data: {\"x\":1}"}},
        {"last line without an end", {"data: a\ndata: [DO", "NE]"}, {"data: a", "data: [DONE]"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EventStreamLines lines;
        QList<QByteArray> seen;
        for (const QByteArray &packet : row.packets)
            seen += lines.take(packet);
        // Must follow the last packet. It hands over a line that never got its end, such as "data:
        // [DONE]" in the last row; after a line that did end it has to give nothing, or the other
        // rows would see one line too many.
        if (std::optional<QByteArray> last = lines.finish())
            seen.append(*last);
        EXPECT_EQ(seen, row.lines);
        EXPECT_FALSE(lines.overflowed());
    }
}

TEST(EventStreamLines, StopsAtALineThatGrowsTooLong)
{
    EventStreamLines lines;
    const QByteArray piece(1024 * 1024, 'x');
    // Four pieces of 1 MiB make 4194304 bytes without a line end, which still fit; the single byte
    // after them is the one too many.
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(lines.take(piece).isEmpty());
    EXPECT_FALSE(lines.overflowed());
    EXPECT_TRUE(lines.take("y").isEmpty());
    EXPECT_TRUE(lines.overflowed());
    // Overflow is final: a line end arriving later does not bring the reader back, the complete
    // line after it is not reported, and finish() has no remainder to give.
    EXPECT_TRUE(lines.take("\ndata: more\n").isEmpty());
    EXPECT_EQ(lines.finish(), std::nullopt);

    EventStreamLines whole;
    // The limit also holds for a line that arrives complete with its end in one packet, not just
    // for one that grows while waiting for more.
    EXPECT_TRUE(whole.take(QByteArray(EventStreamLines::maxLineLength + 1, 'z') + "\n").isEmpty());
    EXPECT_TRUE(whole.overflowed());
}
