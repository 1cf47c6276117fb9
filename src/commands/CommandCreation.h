#pragma once

#include "commands/CustomCommand.h"
#include "core/Errors.h"

#include <QSet>
#include <QString>

// Making one of the user's own commands from a model's reply.
namespace CommandCreation {

// Why a reply gave no command; the description is the answer to the user.
class CreationError final : public VantryError
{
public:
    enum class Kind { Refused, Unreadable };

    [[nodiscard]] static CreationError refused(const QString &reason);
    [[nodiscard]] static CreationError unreadable();
    [[nodiscard]] Kind kind() const { return m_kind; }

private:
    CreationError(Kind kind, QString description);
    Kind m_kind;
};

// The system message that asks a model to design a command. It names AppleScript among what the
// assistant can do only when `appleScript`: where an interpreter can run it.
[[nodiscard]] QString systemPrompt(bool appleScript);
// The command the reply's JSON object describes; a name taken by `takenNames` or a built-in
// command gets "-2", "-3", ... Throws CreationError.
[[nodiscard]] CustomCommand parse(const QString &reply, const QSet<QString> &takenNames);
// Lower-case ASCII letters and digits, other runs as one "-", at most 24 characters.
[[nodiscard]] QString cleanName(const QString &proposed);

} // namespace CommandCreation
