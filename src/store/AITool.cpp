/*
 * Looks through a list of registered tools, by default the shared one, to collect the schemas on
 * offer or find a tool by name.
 */
#include "store/AITool.h"

namespace AIToolRegistry {

const ToolList &all()
{
    static const ToolList tools;
    return tools;
}

QList<QJsonObject> availableSchemas(const ToolList &tools)
{
    QList<QJsonObject> schemas;
    for (const auto &each : tools) {
        if (each->isAvailable())
            schemas.append(each->schema());
    }
    return schemas;
}

std::shared_ptr<AITool> tool(const QString &name, const ToolList &tools)
{
    for (const auto &each : tools) {
        if (each->name() == name)
            return each;
    }
    // Null tells the caller that no tool matched.
    return nullptr;
}

} // namespace AIToolRegistry
