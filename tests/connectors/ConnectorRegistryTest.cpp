#include "connectors/ConnectorRegistry.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(ConnectorRegistry, KeepsNamedToolsInServerOrderWithoutTheirVantryMember)
{
    const QJsonArray serverTools = QJsonDocument::fromJson(R"([
        {"type":"function","function":{"name":"b_tool"},"vantry":{"risk":"read"}},
        {"type":"function","function":{"description":"no name"}},
        {"type":"function","function":{"name":7}},
        {"type":"function","function":"a_tool"},
        "not an object",
        {"type":"function","function":{"name":"a_tool","parameters":{}},"vantry":"x","keep":true}
    ])").array();

    ConnectorRegistry registry;
    EXPECT_TRUE(registry.toolSchemas().isEmpty());
    registry.replaceTools(serverTools);
    const QList<QJsonObject> expected{
        QJsonDocument::fromJson(R"({"type":"function","function":{"name":"b_tool"}})").object(),
        QJsonDocument::fromJson(R"({"type":"function","function":{"name":"a_tool","parameters":{}},"keep":true})").object(),
    };
    EXPECT_EQ(registry.toolSchemas(), expected);

    registry.replaceTools({});
    EXPECT_TRUE(registry.toolSchemas().isEmpty());
}
