#pragma once

#include <QString>
#include <QUrl>

// Which links of a reply may leave the application: only web and mail addresses, opened by the
// user's default application.
namespace LinkPolicy {

// True for the schemes http, https and mailto, in any case; false without a scheme.
[[nodiscard]] bool opensLink(const QUrl &url);

// True when `text` writes out `url`, as a Markdown link, an autolink or a bare address: a link the
// text itself holds, not one a page made up.
[[nodiscard]] bool writtenIn(const QString &text, const QUrl &url);

// Hands `url` to the desktop when `opensLink` allows it; does nothing otherwise.
void openLink(const QUrl &url);

} // namespace LinkPolicy
