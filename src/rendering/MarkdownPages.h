#pragma once

#include "rendering/MarkdownBlock.h"

#include <QList>
#include <QString>
#include <QStringView>

// How fences become diagrams and runnable web pages.
namespace markdown {

struct WebFence
{
    QString language; // as written
    QString body;
};

// A Mermaid language, or no language and a body whose first line starts with a diagram keyword.
[[nodiscard]] bool looksLikeDiagram(QStringView language, QStringView body);
// An "html" or "svg" fence, or no language and a body that starts as an HTML document.
[[nodiscard]] bool isRunnable(QStringView language, QStringView body);
// css, js and javascript (lower-cased): the web languages that join the page before them.
[[nodiscard]] bool joinsPage(const QString &language);
// Each page head with the css and js fences that follow it becomes one `app` block; any other
// fence becomes `code`.
[[nodiscard]] QList<MarkdownBlock> coalesceWebBlocks(const QList<WebFence> &fences);
// A complete document gets the base style at the top of its head; a fragment is wrapped in a page
// with the css and js texts.
[[nodiscard]] QString makeDocument(const QString &html, const QString &css, const QString &js);

} // namespace markdown
