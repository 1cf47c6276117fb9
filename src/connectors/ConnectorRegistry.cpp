#include "connectors/ConnectorRegistry.h"

using namespace Qt::StringLiterals;

ConnectorRegistry::ConnectorRegistry(QObject *parent)
    : QObject(parent)
{
}

ConnectorRegistry::~ConnectorRegistry() = default;

ConnectorRegistry &ConnectorRegistry::shared()
{
    static auto *instance = new ConnectorRegistry;
    return *instance;
}

void ConnectorRegistry::replaceTools(const QJsonArray &serverTools)
{
    QList<QJsonObject> schemas;
    for (const QJsonValue &element : serverTools) {
        QJsonObject tool = element.toObject();
        if (!tool.value(u"function"_s).toObject().value(u"name"_s).isString())
            continue;
        tool.remove(u"vantry"_s);
        schemas.append(std::move(tool));
    }
    m_toolSchemas = std::move(schemas);
}
