#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <vector>

// A local tool beyond the built-in ones. Placed in AIToolRegistry::all(), it is offered to the
// model while available and run when the model calls it by name.
class AITool
{
public:
    virtual ~AITool() = default;

    [[nodiscard]] virtual QString name() const = 0;
    // The tool's schema in the chat-completions tool form.
    [[nodiscard]] virtual QJsonObject schema() const = 0;
    [[nodiscard]] virtual bool isAvailable() const = 0;
    // Takes the call's arguments JSON text; whatever happens, answers with a text for the model.
    virtual QCoro::Task<QString> run(QString arguments) = 0;
};

namespace AIToolRegistry {

using ToolList = std::vector<std::shared_ptr<AITool>>;

// The registered tools, made once. No additional tool exists yet, so the list is empty.
[[nodiscard]] const ToolList &all();

// The schemas of the tools that are available now, in list order.
[[nodiscard]] QList<QJsonObject> availableSchemas(const ToolList &tools = all());

// The first tool whose name equals `name` exactly, or none.
[[nodiscard]] std::shared_ptr<AITool> tool(const QString &name, const ToolList &tools = all());

} // namespace AIToolRegistry
