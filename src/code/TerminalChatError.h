#pragma once

#include "core/Errors.h"

// The two failures of the terminal chat store.
class TerminalChatError final : public VantryError
{
public:
    enum class Kind { NoAccess, Missing };

    // The conversations folder is not known yet (confined and not yet granted).
    [[nodiscard]] static TerminalChatError noAccess();
    // The conversation's file is gone or cannot be read; the folder as the user knows it.
    [[nodiscard]] static TerminalChatError missing(const QString &shownFolder);

    [[nodiscard]] Kind kind() const { return m_kind; }

private:
    TerminalChatError(Kind kind, QString description);

    Kind m_kind;
};
