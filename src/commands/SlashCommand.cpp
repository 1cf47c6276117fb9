/*
 * Finds the commands that composer text refers to, in a list the caller supplies, and splits off
 * the argument. matches builds the menu while a single word is being typed; exact finds one
 * command even when an argument follows. Both lower-case the word, compare it with id() and turn
 * to the built-in commands' aliases only when no id fits. Words are split at the plain space
 * alone, while trimming also takes tabs and other space characters, so a tab after the command
 * word does not end it.
 */
#include "commands/SlashCommand.h"

#include "core/Overloaded.h"

using namespace Qt::StringLiterals;

namespace {

// Splits at the first space (U+0020 only), dropping empty pieces: the first word and the rest.
QStringList firstWordSplit(const QString &text)
{
    qsizetype start = 0;
    while (start < text.size() && text.at(start) == u' ')
        ++start;
    if (start == text.size())
        return {};
    const qsizetype space = text.indexOf(u' ', start);
    if (space < 0)
        return {text.mid(start)};
    QStringList pieces{text.mid(start, space - start)};
    // Skips just one space, so further ones stay in the rest: "/theme  dark" with two spaces gives
    // "/theme" and " dark", which argument() then trims to "dark".
    const QString rest = text.mid(space + 1);
    if (!rest.isEmpty())
        pieces.append(rest);
    return pieces;
}

// The first word, after leading spaces, up to the next space (U+0020 only); empty when there is none.
QStringView firstWord(QStringView text)
{
    qsizetype start = 0;
    while (start < text.size() && text.at(start) == u' ')
        ++start;
    const qsizetype space = text.indexOf(u' ', start);
    return text.sliced(start, (space < 0 ? text.size() : space) - start);
}

bool isBlank(QChar c)
{
    // The category covers the plain space and others such as the no-break space. A tab is a
    // control character and needs its own test. Line breaks fall under neither, so they survive
    // trimming.
    return c == u' ' || c == u'\t' || c.category() == QChar::Separator_Space;
}

QString trimBlanks(const QString &text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isBlank(text.at(start)))
        ++start;
    while (end > start && isBlank(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

bool isHiddenGroup(const SlashCommand &command)
{
    const auto builtIn = command.builtIn();
    return builtIn && codeCommands::info(*builtIn).category == CommandCategory::AgentsAndIntegrations;
}

} // namespace

std::optional<CodeCommand> SlashCommand::builtIn() const
{
    if (const auto *command = std::get_if<CodeCommand>(&m_value))
        return *command;
    return std::nullopt;
}

QString SlashCommand::id() const
{
    return std::visit(Overloaded{
                          [](CodeCommand command) { return codeCommands::rawValue(command); },
                          [](const Connector &connector) { return connector.slug; },
                          [](const CustomCommand &command) { return command.name; },
                      },
                      m_value);
}

QString SlashCommand::summary() const
{
    return std::visit(Overloaded{
                          [](CodeCommand command) { return codeCommands::info(command).summary; },
                          [](const Connector &connector) { return u"Do this with "_s + connector.name + u", always"_s; },
                          [](const CustomCommand &command) { return command.summary; },
                      },
                      m_value);
}

const QList<SlashCommand> &SlashCommand::builtIns()
{
    // Built on first use and kept for the rest of the program, so the returned reference stays
    // valid.
    static const QList<SlashCommand> all = [] {
        QList<SlashCommand> list;
        const auto cases = codeCommands::allCases();
        for (const auto command : cases)
            list.append(SlashCommand(command));
        return list;
    }();
    return all;
}

std::optional<SlashCommand> SlashCommand::exact(const QString &text, const QList<SlashCommand> &commands)
{
    // Only the first word counts, whatever length of text follows it.
    const QStringView typed = firstWord(text);
    if (!typed.startsWith(u'/'))
        return std::nullopt;
    // The check above guarantees a character to cut off. A lone "/" leaves an empty word.
    const QString word = typed.sliced(1).toString().toLower();
    for (const auto &command : commands) {
        if (command.id() == word)
            return command;
    }
    // A second pass, so that an id anywhere in the list wins over an alias of an earlier command.
    // Testing both in one loop would let the list order decide.
    for (const auto &command : commands) {
        const auto builtIn = command.builtIn();
        if (builtIn && codeCommands::info(*builtIn).aliases.contains(word))
            return command;
    }
    return std::nullopt;
}

QString SlashCommand::argument(const QString &text)
{
    const QStringList pieces = firstWordSplit(text);
    return pieces.size() < 2 ? QString() : trimBlanks(pieces.at(1));
}

QString SlashCommand::trimmedOfBlanks(const QString &text)
{
    return trimBlanks(text);
}

QList<SlashCommand> SlashCommand::matches(const QString &text, const QList<SlashCommand> &commands)
{
    // A leading space closes the menu too, since the text has to begin with "/"; exact, by
    // contrast, skips leading spaces.
    if (!text.startsWith(u'/') || text.contains(u' '))
        return {};
    const QString word = text.mid(1).toLower();
    QList<SlashCommand> offered;
    for (const auto &command : commands) {
        if (!isHiddenGroup(command) || command.id() == word)
            offered.append(command);
    }
    if (word.isEmpty())
        return offered;
    QList<SlashCommand> prefix;
    QList<SlashCommand> inside;
    // Both groups keep the order of the list: with the ids cost, stats and status, "/st" gives
    // stats, status, cost.
    for (const auto &command : std::as_const(offered)) {
        const QString id = command.id();
        if (id.startsWith(word))
            prefix.append(command);
        else if (id.contains(word))
            inside.append(command);
    }
    if (!prefix.isEmpty() || !inside.isEmpty())
        return prefix + inside;
    // Searches `offered`, not `commands`, so a command of the hidden group doesn't surface through
    // an alias here, though exact does find it that way. The break keeps a command with two
    // fitting aliases from being listed twice.
    QList<SlashCommand> byShortName;
    for (const auto &command : std::as_const(offered)) {
        const auto builtIn = command.builtIn();
        if (!builtIn)
            continue;
        const QStringList aliases = codeCommands::info(*builtIn).aliases;
        for (const auto &alias : aliases) {
            if (alias.startsWith(word)) {
                byShortName.append(command);
                break;
            }
        }
    }
    return byShortName;
}
