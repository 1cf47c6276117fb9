#pragma once

#include "core/Errors.h"

#include <QJsonObject>
#include <QString>

#include <optional>

// The arguments of a tool call could not be read as the tool's record.
class ToolArgumentsError final : public VantryError
{
public:
    explicit ToolArgumentsError(const QString &problem);
};

// The argument records of the local tools, decoded strictly from the call's JSON text: a required
// field that is missing or not a string fails; an optional one may be missing or null but nothing
// else; other keys are ignored. Text that cannot be made UTF-8 throws ToolError::invalidArguments,
// anything else that does not read throws ToolArgumentsError.
namespace ToolArguments {

struct ReadFile {
    QString path;
};
struct ListFiles {
    std::optional<QString> path;
};
struct SearchFiles {
    QString query;
    std::optional<QString> path;
};
struct EditCode {
    QString path;
    QString targetText;
    QString replacementText;
};
struct WriteFile {
    QString path;
    QString content;
};
struct AppleScript {
    QString script;
};

[[nodiscard]] QJsonObject object(const QString &arguments);

[[nodiscard]] ReadFile readFile(const QString &arguments);
[[nodiscard]] ListFiles listFiles(const QString &arguments);
[[nodiscard]] SearchFiles searchFiles(const QString &arguments);
[[nodiscard]] EditCode editCode(const QString &arguments);
[[nodiscard]] WriteFile writeFile(const QString &arguments);
[[nodiscard]] AppleScript appleScript(const QString &arguments);

} // namespace ToolArguments
