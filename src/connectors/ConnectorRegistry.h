#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>

// The work-app connectors of the signed-in user and the tools the server offers for them.
class ConnectorRegistry final : public QObject
{
    Q_OBJECT

public:
    explicit ConnectorRegistry(QObject *parent = nullptr);
    ~ConnectorRegistry() override;

    static ConnectorRegistry &shared();

    // The connector tools in the chat-completions tool form, in the server's order; empty until
    // the tools have been fetched and whenever no connector is connected.
    [[nodiscard]] const QList<QJsonObject> &toolSchemas() const { return m_toolSchemas; }

    // Replaces the tools with the server's "tools" list: each element that is an object whose
    // "function" is an object with a string "name" becomes a schema, less its "vantry" member;
    // other elements are skipped.
    void replaceTools(const QJsonArray &serverTools);

private:
    QList<QJsonObject> m_toolSchemas;
};
