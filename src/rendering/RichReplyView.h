#pragma once

#include <QString>

namespace RichReplyView {

// Whether a text needs the rich reply view rather than native text: it holds a backslash, a
// dollar sign or a vertical bar anywhere.
[[nodiscard]] bool needed(const QString &text);

} // namespace RichReplyView
