/*
 * Checks which tools are offered to the model, in what form, and how its calls are read back. The
 * built-in schemas are compared with a JSON text written out in full, and the connectors' tools
 * must follow them. Connector tools reach the list as the result of toolSchemas(), taken anew for
 * each call, so a replacement in the registry shows the next time. The tests of AIToolRegistry use
 * either its own empty list or one passed in, so nothing has to be registered for the whole
 * program.
 */
#include "connectors/ConnectorRegistry.h"
#include "store/AIToolCall.h"
#include "store/AIToolDefinitions.h"
#include "store/AITool.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
// The six built-in schemas exactly as the model receives them, in the order of a request.
const char builtInTools[] = R"([
{"type":"function","function":{"name":"read_file","description":"Read the UTF-8 text of a file in the Voduzo folder the user chose.",
 "parameters":{"type":"object","properties":{"path":{"type":"string","description":"Path relative to the Voduzo folder (e.g. Sources/main.swift). An absolute path must be inside that folder."}},
 "required":["path"],"additionalProperties":false}}},
{"type":"function","function":{"name":"list_files","description":"List the files and subfolders in the Voduzo folder, recursively. Folders end in /.",
 "parameters":{"type":"object","properties":{"path":{"type":"string","description":"Optional subfolder, relative to the Voduzo folder. Omit to list from the top."}},
 "additionalProperties":false}}},
{"type":"function","function":{"name":"search_files","description":"Find the lines containing some text (ignoring case) in the files of the Voduzo folder. Answers \"path:line: text\" for each, up to 80. Build and dependency folders are skipped, as in list_files.",
 "parameters":{"type":"object","properties":{"query":{"type":"string","description":"The plain text to look for (not a pattern)."},
 "path":{"type":"string","description":"Optional subfolder or file, relative to the Voduzo folder. Omit to search all of it."}},
 "required":["query"],"additionalProperties":false}}},
{"type":"function","function":{"name":"edit_code","description":"Replace an exact string in a source file with new text. The file is read, the first occurrence of target_text is replaced, and the result is written back atomically.",
 "parameters":{"type":"object","properties":{"path":{"type":"string","description":"Path of the file to edit, relative to the Voduzo folder."},
 "target_text":{"type":"string","description":"The exact text to find (must appear at least once in the file)."},
 "replacement_text":{"type":"string","description":"The text to substitute in place of target_text."}},
 "required":["path","target_text","replacement_text"],"additionalProperties":false}}},
{"type":"function","function":{"name":"write_file","description":"Create a file, or replace a file's whole content, in the Voduzo folder. Folders that don't exist yet are made. For a small change to an existing file, use edit_code instead.",
 "parameters":{"type":"object","properties":{"path":{"type":"string","description":"Path of the file to write, relative to the Voduzo folder."},
 "content":{"type":"string","description":"The file's complete new content."}},
 "required":["path","content"],"additionalProperties":false}}},
{"type":"function","function":{"name":"execute_applescript","description":"Execute an AppleScript snippet on the local computer to control Keynote, Pages, Numbers, Microsoft PowerPoint, Word, Excel or Finder. The user is shown every script and must approve it before it runs. Use the PowerPoint AppleScript patterns when manipulating presentations.",
 "parameters":{"type":"object","properties":{"script":{"type":"string","description":"A valid AppleScript string. Separate lines with \\n."}},
 "required":["script"],"additionalProperties":false}}}
])";

// Turns the array into the list type that allTools() returns, so that the two compare directly. An
// element that is not an object becomes an empty one and so fails the comparison instead of being
// left out.
QList<QJsonObject> objects(const QJsonArray &array)
{
    QList<QJsonObject> list;
    for (const QJsonValue &value : array)
        list.append(value.toObject());
    return list;
}

// A tool with a chosen name and availability. Its schema holds only the name, which keeps the
// expected lists short.
class FakeTool final : public AITool
{
public:
    FakeTool(QString name, bool available)
        : m_name(std::move(name))
        , m_available(available)
    {
    }
    QString name() const override { return m_name; }
    QJsonObject schema() const override { return {{u"name"_s, m_name}}; }
    bool isAvailable() const override { return m_available; }
    QCoro::Task<QString> run(QString arguments) override { co_return arguments; }

private:
    QString m_name;
    bool m_available;
};
} // namespace

TEST(AIToolDefinitions, BuiltInSchemasAreExactlyTheSixInRequestOrder)
{
    const ConnectorRegistry noConnectors;
    // Parsing first means that spaces and the order of keys do not matter, while the order of the
    // tools does. In the raw text above, two backslashes and an n are JSON's way to write one
    // backslash and an n.
    const QList<QJsonObject> expected = objects(QJsonDocument::fromJson(builtInTools).array());
    // Text that failed to parse would give an empty list; stopping here keeps the indexing below
    // within bounds.
    ASSERT_EQ(expected.size(), 6);
    // The second argument says whether the script tool is offered. It stands last, so leaving it
    // out does not move the other five.
    EXPECT_EQ(AIToolDefinitions::allTools(noConnectors.toolSchemas(), true), expected);
    // Without an interpreter the script tool is not offered at all.
    EXPECT_EQ(AIToolDefinitions::allTools(noConnectors.toolSchemas(), false), expected.mid(0, 5));

    // The constants are the same objects as the list holds; only list_files has no "required".
    EXPECT_EQ(AIToolDefinitions::readFileTool(), expected[0]);
    EXPECT_EQ(AIToolDefinitions::listFilesTool(), expected[1]);
    EXPECT_EQ(AIToolDefinitions::searchFilesTool(), expected[2]);
    EXPECT_EQ(AIToolDefinitions::editCodeTool(), expected[3]);
    EXPECT_EQ(AIToolDefinitions::writeFileTool(), expected[4]);
    EXPECT_EQ(AIToolDefinitions::executeAppleScriptTool(), expected[5]);
    for (const QJsonObject &tool : expected) {
        const QJsonObject parameters = tool[u"function"_s][u"parameters"_s].toObject();
        // Compared with a JSON false and not read through toBool(), which would also give false
        // for a missing key.
        EXPECT_EQ(parameters.value(u"additionalProperties"_s), QJsonValue(false));
    }
    // The script description holds a backslash and an "n", not a line break.
    EXPECT_TRUE(AIToolDefinitions::executeAppleScriptTool()[u"function"_s][u"parameters"_s][u"properties"_s]
                    [u"script"_s][u"description"_s].toString().endsWith(u"with \\n."_s));
}

TEST(AIToolDefinitions, ConnectorToolsFollowUnchangedAndAsTheyStandNow)
{
    ConnectorRegistry connectors;
    // The "extra" key is no part of a function schema; it is there to show that unknown keys are
    // passed on.
    const QJsonObject calendar = QJsonDocument::fromJson(
        R"({"type":"function","function":{"name":"find_tools","parameters":{"type":"object"}},"extra":[1,2]})").object();
    // The "vantry" key is the one thing that must not reach the model. It is taken out of this
    // copy below to form the expected object.
    QJsonObject withRisk = QJsonDocument::fromJson(
        R"({"type":"function","function":{"name":"run_tool"},"vantry":{"risk":"write"}})").object();
    connectors.replaceTools(QJsonArray{calendar, withRisk});

    QList<QJsonObject> tools = AIToolDefinitions::allTools(connectors.toolSchemas(), true);
    // Six built-in tools and two from connectors, so those of the connectors stand at 6 and 7, in
    // the order they were given.
    ASSERT_EQ(tools.size(), 8);
    EXPECT_EQ(tools[6], calendar);
    withRisk.remove(u"vantry"_s);
    EXPECT_EQ(tools[7], withRisk);

    // With the connectors' tools gone a new list is back to six: nothing of the earlier one is
    // kept.
    connectors.replaceTools({});
    EXPECT_EQ(AIToolDefinitions::allTools(connectors.toolSchemas(), true).size(), 6);
}

TEST(AIToolRegistry, EmptyRegistryAddsAndFindsNothing)
{
    EXPECT_TRUE(AIToolRegistry::all().empty());
    EXPECT_TRUE(AIToolRegistry::availableSchemas().isEmpty());
    // A built-in tool's name finds nothing here, since the built-in tools are not entries of this
    // registry.
    EXPECT_EQ(AIToolRegistry::tool(u"read_file"_s), nullptr);
    EXPECT_EQ(AIToolRegistry::tool(QString()), nullptr);
}

TEST(AIToolRegistry, RegisteredToolsTakePartWhileAvailable)
{
    // One tool is unavailable and two share a name, which sets the filter by availability apart
    // from the lookup by name.
    const AIToolRegistry::ToolList tools{std::make_shared<FakeTool>(u"clock"_s, false),
                                         std::make_shared<FakeTool>(u"notes"_s, true),
                                         std::make_shared<FakeTool>(u"notes"_s, true)};
    // Both tools named "notes" are listed: a repeated name is not dropped, and only availability
    // decides.
    EXPECT_EQ(AIToolRegistry::availableSchemas(tools),
              (QList<QJsonObject>{{{u"name"_s, u"notes"_s}}, {{u"name"_s, u"notes"_s}}}));
    // The lookup finds a tool even while it is unavailable.
    EXPECT_EQ(AIToolRegistry::tool(u"clock"_s, tools), tools[0]);
    // Pointers are compared, so this shows that the first of two equal names wins, which their
    // equal schemas could not.
    EXPECT_EQ(AIToolRegistry::tool(u"notes"_s, tools), tools[1]);
    EXPECT_EQ(AIToolRegistry::tool(u"Notes"_s, tools), nullptr);
}

TEST(AIToolCall, DecodesOnlyCompleteCalls)
{
    struct Row {
        const char *name;
        QByteArray json;
        bool decodes;
    };
    // Each refused row spoils one field of a complete call, by leaving it out or by giving it
    // another type. The complete one carries an "index" as well, which must not prevent decoding.
    const Row rows[] = {
        {"complete", R"({"id":"c1","type":"function","function":{"name":"read_file","arguments":"{\"path\":\"a\"}"},"index":0})", true},
        {"no id", R"({"type":"function","function":{"name":"read_file","arguments":"{}"}})", false},
        {"id a number", R"({"id":1,"type":"function","function":{"name":"read_file","arguments":"{}"}})", false},
        {"no type", R"({"id":"c1","function":{"name":"read_file","arguments":"{}"}})", false},
        {"arguments an object", R"({"id":"c1","type":"function","function":{"name":"read_file","arguments":{"path":"a"}}})", false},
        {"no name", R"({"id":"c1","type":"function","function":{"arguments":"{}"}})", false},
        {"function a string", R"({"id":"c1","type":"function","function":"read_file"})", false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(AIToolCall::fromJson(QJsonDocument::fromJson(row.json).object()).has_value(), row.decodes);
    }
    // Relies on the complete call being the first row.
    const auto call = AIToolCall::fromJson(QJsonDocument::fromJson(rows[0].json).object());
    ASSERT_TRUE(call);
    // The arguments stay a text: decoding undoes the escapes of the outer JSON and gives
    // {"path":"a"} as a string, not as an object.
    EXPECT_EQ(*call, (AIToolCall{u"c1"_s, u"function"_s, {u"read_file"_s, uR"({"path":"a"})"_s}}));
}
