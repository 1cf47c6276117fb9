#pragma once

#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>

// The schemas of the agent's built-in local tools, exactly as they are sent, and the tool list of
// one request.
namespace AIToolDefinitions {

// Each built once on first use and shared unchanged afterwards.
[[nodiscard]] const QJsonObject &readFileTool();
[[nodiscard]] const QJsonObject &listFilesTool();
[[nodiscard]] const QJsonObject &editCodeTool();
[[nodiscard]] const QJsonObject &searchFilesTool();
[[nodiscard]] const QJsonObject &writeFileTool();
[[nodiscard]] const QJsonObject &executeAppleScriptTool();

// The names of the six built-in tools.
[[nodiscard]] const QSet<QString> &builtInNames();

// Built anew on each call: the built-in schemas (read_file, list_files, search_files, edit_code,
// write_file, then execute_applescript when `withAppleScript`: only where an interpreter can run
// it), the available registered tools, then the given connector tools (the connector registry's
// as they stand now).
[[nodiscard]] QList<QJsonObject> allTools(const QList<QJsonObject> &connectorTools, bool withAppleScript);

} // namespace AIToolDefinitions
