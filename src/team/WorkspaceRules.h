#pragma once

#include <QString>
#include <QStringView>
#include <QUrl>

#include <optional>

// The workspace's decisions that need no server: request paths and which sign-in pages may open.
namespace WorkspaceRules {

// `prefix`, then `id` percent-encoded as one path segment, then `suffix`. None for an id that
// would not name one segment: empty, "." or "..".
[[nodiscard]] std::optional<QString> segmentPath(QStringView prefix, const QString &id, QStringView suffix = {});

// The path of the server-brokered MCP sign-in start page.
inline constexpr QStringView mcpSignInPath = u"/auth/mcp/higgsfield/start";

// The MCP sign-in page the server named, when it is "https://" on exactly `host` (any port) with
// exactly the start page's path and any query; compared on the text as sent, case included.
[[nodiscard]] std::optional<QUrl> mcpSignInPage(const QString &address, const QString &host);

} // namespace WorkspaceRules
