// The dispatcher of built-in commands sent from the composer.
#include "chat/ChatViewModel.h"

using namespace Qt::StringLiterals;

bool ChatViewModel::runBuiltIn(CodeCommand command, const QString &argument)
{
    switch (command) {
    case CodeCommand::Plan:
        if (!argument.isEmpty())
            return false;
        setErrorMessage(u"Describe what you want planned after /plan."_s);
        return true;
    case CodeCommand::Simplify:
        if (!argument.isEmpty())
            return false;
        simplifyLastAnswer();
        return true;
    case CodeCommand::Btw:
        startSideTask(argument);
        return true;
    case CodeCommand::Voduzo:
        toggleAlwaysOn(argument);
        return true;
    case CodeCommand::ReviewHTML:
        startReview();
        return true;
    case CodeCommand::CommandCreation:
        createCommand(argument);
        return true;
    case CodeCommand::Undo:
    case CodeCommand::Diagnostics:
        runLocalCommand(command, argument);
        return true;
    default:
        break;
    }
    // The other commands' own replies come with their handlers; the line is shown and kept.
    echo(SlashCommand(command), argument, true);
    persist(false);
    return true;
}
