// The developer's own MCP servers: registering one (with the server-brokered browser sign-in when
// the server asks for it) and removing one.
#include "team/DeveloperRequestError.h"
#include "team/DeveloperWorkspaceModel.h"
#include "team/WorkspaceRules.h"

#include <QDesktopServices>

using namespace Qt::StringLiterals;

QCoro::Task<> DeveloperWorkspaceModel::connectServer()
{
    // Sent as typed: the server checks the address and says why it refuses one.
    const QJsonObject body{{u"name"_s, m_name}, {u"url"_s, m_endpoint}, {u"token"_s, m_token}, {u"oauth"_s, true}};
    auto registering = call(u"/dev/mcp"_s, "POST", body);
    const QJsonObject reply = co_await std::move(registering);
    const QJsonValue signInPage = reply.value(u"authorizationUrl");
    if (!reply.isEmpty() && signInPage.isString()) {
        const std::optional<QUrl> page = WorkspaceRules::mcpSignInPage(signInPage.toString(), m_services.authPagesHost);
        if (!page)
            throw DeveloperRequestError::failed(u"Invalid connector sign-in page."_s);
        setToken(QString());
        QDesktopServices::openUrl(*page);
        setStatus(u"Finish the Higgsfield sign-in in your browser, then press Reload to see the server here."_s);
        co_return;
    }
    setToken(QString());
    setName(QString());
    setEndpoint(QString());
    auto loading = load();
    co_await std::move(loading);
}

QCoro::Task<> DeveloperWorkspaceModel::disconnectServer(QString id)
{
    const std::optional<QString> path = WorkspaceRules::segmentPath(u"/dev/mcp/", id);
    if (!path)
        throw DeveloperRequestError::noServer();
    auto removing = call(*path, "DELETE");
    co_await std::move(removing);
    auto loading = load();
    co_await std::move(loading);
}

void DeveloperWorkspaceModel::connectMcp()
{
    perform([this] { return connectServer(); });
}

void DeveloperWorkspaceModel::disconnectMcp(const QString &id)
{
    perform([this, id] { return disconnectServer(id); });
}
