/*
 * Pairs each failure kind with its finished message; the constructor is private, so callers go
 * through the factories and cannot combine a kind with another's text.
 */
#include "code/TerminalChatError.h"

using namespace Qt::StringLiterals;

TerminalChatError::TerminalChatError(Kind kind, QString description)
    : VantryError(std::move(description))
    , m_kind(kind)
{
}

TerminalChatError TerminalChatError::noAccess()
{
    return {Kind::NoAccess,
            u"Vantry Code can't reach the terminal's chats. Use “Show terminal chats…” in the sidebar first."_s};
}

TerminalChatError TerminalChatError::missing(const QString &shownFolder)
{
    return {Kind::Missing, u"That terminal chat is no longer in "_s + shownFolder + u'.'};
}
