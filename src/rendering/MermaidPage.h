#pragma once

#include <QString>

#include <optional>

// The page that draws one Mermaid diagram: the library's script element and the source, inside
// fixed markup.
namespace MermaidPage {

// The library's address under the page scheme's library host, checked once per process; nothing
// when it is missing from the build (logged once).
[[nodiscard]] const std::optional<QString> &library();

// `source` as a script string literal that can stand inside a script element.
[[nodiscard]] QString literal(const QString &source);

// The whole page for `source`, given the library's address, drawn in the dark or the light scheme.
[[nodiscard]] QString html(const QString &source, const QString &library, bool dark = true);

} // namespace MermaidPage
