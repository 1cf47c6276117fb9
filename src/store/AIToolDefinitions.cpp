/*
 * Builds the JSON schemas that describe the built-in tools to a model and joins them with the
 * other tools into one list. Each schema comes from makeTool and is kept in a function-local
 * static, which C++ initialises once even when several threads arrive together. The set of
 * built-in names is read back out of those schemas, so a name is written in one place only.
 */
#include "store/AIToolDefinitions.h"

#include "store/AITool.h"

#include <QJsonArray>

#include <initializer_list>
#include <utility>

using namespace Qt::StringLiterals;

namespace AIToolDefinitions {
namespace {
struct Parameter {
    QString name;
    QString description;
    // A parameter is required unless its braces end in false, as for the optional paths below.
    bool required = true;
};

// Wraps the parameters in a JSON Schema object inside the function-tool form. Parameter names must
// differ within a tool: a repeated one would replace the earlier property yet be listed twice as
// required.
QJsonObject makeTool(const QString &name, const QString &description, std::initializer_list<Parameter> parameters)
{
    QJsonObject properties;
    QJsonArray required;
    for (const Parameter &parameter : parameters) {
        // Every parameter is declared a string; there is no way here to describe another type.
        properties.insert(parameter.name,
                          QJsonObject{{u"type"_s, u"string"_s}, {u"description"_s, parameter.description}});
        if (parameter.required)
            required.append(parameter.name);
    }
    // Closes the schema: arguments other than the listed properties do not conform to it.
    QJsonObject schema{
        {u"type"_s, u"object"_s},
        {u"properties"_s, properties},
        {u"additionalProperties"_s, false},
    };
    // A tool with only optional parameters, such as list_files, gets no "required" key at all
    // rather than an empty array.
    if (!required.isEmpty())
        schema.insert(u"required"_s, required);
    return QJsonObject{
        {u"type"_s, u"function"_s},
        {u"function"_s,
         QJsonObject{{u"name"_s, name}, {u"description"_s, description}, {u"parameters"_s, schema}}},
    };
}
} // namespace

const QJsonObject &readFileTool()
{
    static const QJsonObject tool = makeTool(
        u"read_file"_s, u"Read the UTF-8 text of a file in the Voduzo folder the user chose."_s,
        {{u"path"_s,
          u"Path relative to the Voduzo folder (e.g. Sources/main.swift). An absolute path must be inside that folder."_s}});
    return tool;
}

const QJsonObject &listFilesTool()
{
    static const QJsonObject tool = makeTool(
        u"list_files"_s, u"List the files and subfolders in the Voduzo folder, recursively. Folders end in /."_s,
        {{u"path"_s, u"Optional subfolder, relative to the Voduzo folder. Omit to list from the top."_s, false}});
    return tool;
}

const QJsonObject &editCodeTool()
{
    // All three parameters are required, so "required" is path, target_text, replacement_text in
    // that order; the properties themselves are sorted by key, as QJsonObject keeps them.
    static const QJsonObject tool = makeTool(
        u"edit_code"_s,
        u"Replace an exact string in a source file with new text. The file is read, the first occurrence of "
        "target_text is replaced, and the result is written back atomically."_s,
        {{u"path"_s, u"Path of the file to edit, relative to the Voduzo folder."_s},
         {u"target_text"_s, u"The exact text to find (must appear at least once in the file)."_s},
         {u"replacement_text"_s, u"The text to substitute in place of target_text."_s}});
    return tool;
}

const QJsonObject &searchFilesTool()
{
    // Only the query is required here: "required" holds "query" alone, while "path" still appears
    // among the properties.
    static const QJsonObject tool = makeTool(
        u"search_files"_s,
        u"Find the lines containing some text (ignoring case) in the files of the Voduzo folder. Answers "
        "\"path:line: text\" for each, up to 80. Build and dependency folders are skipped, as in list_files."_s,
        {{u"query"_s, u"The plain text to look for (not a pattern)."_s},
         {u"path"_s, u"Optional subfolder or file, relative to the Voduzo folder. Omit to search all of it."_s, false}});
    return tool;
}

const QJsonObject &writeFileTool()
{
    static const QJsonObject tool = makeTool(
        u"write_file"_s,
        u"Create a file, or replace a file's whole content, in the Voduzo folder. Folders that don't exist yet "
        "are made. For a small change to an existing file, use edit_code instead."_s,
        {{u"path"_s, u"Path of the file to write, relative to the Voduzo folder."_s},
         {u"content"_s, u"The file's complete new content."_s}});
    return tool;
}

const QJsonObject &executeAppleScriptTool()
{
    // The doubled backslash in the parameter's description leaves a backslash and an n in the
    // text, so the model reads the escape itself and not a line break.
    static const QJsonObject tool = makeTool(
        u"execute_applescript"_s,
        u"Execute an AppleScript snippet on the local computer to control Keynote, Pages, Numbers, Microsoft "
        "PowerPoint, Word, Excel or Finder. The user is shown every script and must approve it before it runs. "
        "Use the PowerPoint AppleScript patterns when manipulating presentations."_s,
        {{u"script"_s, u"A valid AppleScript string. Separate lines with \\n."_s}});
    return tool;
}

const QSet<QString> &builtInNames()
{
    // A new built-in tool must be added to this list as well as to allTools, or its name will be
    // missing from the set.
    static const QSet<QString> names = [] {
        QSet<QString> all;
        // The AppleScript tool is included unconditionally, so its name counts as built in even
        // where allTools leaves it out.
        for (const QJsonObject &tool : {readFileTool(), listFilesTool(), searchFilesTool(), editCodeTool(),
                                        writeFileTool(), executeAppleScriptTool()})
            all.insert(tool.value(u"function").toObject().value(u"name").toString());
        return all;
    }();
    return names;
}

QList<QJsonObject> allTools(const QList<QJsonObject> &connectorTools, bool withAppleScript)
{
    // The braces copy the shared schemas into a new list; QJsonObject shares its data implicitly,
    // so the copies are cheap and the statics stay unchanged.
    QList<QJsonObject> tools{readFileTool(), listFilesTool(), searchFilesTool(), editCodeTool(), writeFileTool()};
    if (withAppleScript)
        tools.append(executeAppleScriptTool());
    tools.append(AIToolRegistry::availableSchemas());
    // Nothing here removes duplicates: a connector tool named like a built-in one would appear as
    // a second entry.
    tools.append(connectorTools);
    return tools;
}

} // namespace AIToolDefinitions
