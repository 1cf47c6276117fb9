#pragma once

#include <QString>

#include <optional>

// The project memory file VANTRY.md as /init takes it from the agent's reply.
namespace ProjectNotes {

// The file in the reply: the lines between the first "```markdown" (or "```md") line and the
// last fence line of the whole reply, trimmed, with one final newline; without such a pair, the
// whole trimmed reply when it starts with "# ". None when that leaves nothing.
[[nodiscard]] std::optional<QString> markdownFile(const QString &reply);

} // namespace ProjectNotes
