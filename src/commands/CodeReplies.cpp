/*
 * Builds Markdown replies as plain strings and keeps no state between calls. The help list and
 * pages are drawn from the codeCommands table, so a change there shows up here without an edit,
 * while the looks, privacy, release and browser texts are mostly fixed prose with a few values put
 * in. Help hands over to the page of a single command when it gets an argument, and that page
 * turns to the offered commands when the table has no match. Small helpers give command words and
 * bullet lines one shared style; the bar and the fence builder stand on their own.
 */
#include "commands/CodeReplies.h"

#include "commands/ReplyGlyphs.h"
#include "platform/AppInfo.h"

#include <QRegularExpression>
#include <QStringList>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// Adds the slash itself, so callers pass the bare word: "help" becomes `/help` in code style. A
// word that already had a slash would show two.
QString code(const QString &word)
{
    return u"`/"_s + word + u'`';
}

QString codes(const QStringList &words)
{
    QStringList written;
    for (const auto &word : words)
        written.append(code(word));
    return written.join(u' ');
}

QStringList words(CommandCategory category)
{
    QStringList result;
    for (const CodeCommand command : codeCommands::commands(category))
        result.append(codeCommands::rawValue(command));
    return result;
}

QString groupLine(const QString &title, const QString &rest)
{
    return u"- **"_s + title + u"** "_s + glyphs::emDash + u' ' + rest;
}

QString introduction()
{
    return u"Looks restyle the Vantry terminal app. This window keeps its own design; /theme and /color change it."_s;
}

// The word is both what the user reads and the command without its slash, since looks() passes it
// through code().
struct Look {
    QString word;
    QString description;
};

// The words here are the ones lookName can return. A new look needs an entry here, a branch there,
// and a place in the short list that looks() gives for an unknown name.
QList<Look> allLooks()
{
    return {
        {u"vantry"_s, u"The Vantry look: pixel logo, ● replies"_s},
        {u"claudecode"_s, u"Claude Code: ❯ prompt between lines, ⏺ replies, ⎿ results"_s},
        {u"codex"_s, u"Codex: shaded prompt at the bottom, • replies, Explored lists"_s},
        {u"agy"_s, u"Antigravity: > prompt between lines, ⎿ results, model on the right"_s},
    };
}

} // namespace

namespace CodeReplies {

QString help(const QString &argument, const QList<SlashCommand> &available)
{
    // Skipping empty parts makes an argument of spaces count as none. Words after the first are
    // ignored, so "model fast" opens the page for "model".
    const QStringList pieces = argument.split(u' ', Qt::SkipEmptyParts);
    if (!pieces.isEmpty())
        return detail(pieces.first(), available);

    // The essentials get a line each with their summary; the other groups below are single lines
    // of bare command words, which keeps the list short.
    QStringList lines{u"**Type what you want done, or use a command:**"_s, QString()};
    for (const CodeCommand command : codeCommands::commands(CommandCategory::Essentials)) {
        if (command == CodeCommand::Help)
            continue;
        lines.append(u"- "_s + code(codeCommands::rawValue(command)) + u' ' + glyphs::emDash + u' '
                     + codeCommands::info(command).summary);
    }
    lines.append({QString(), u"**All commands**"_s, QString()});
    for (const CommandCategory category : allCategories()) {
        // Essentials are already listed above, and the agents group gets its own line after the
        // loop because of its "coming soon" prefix. Any other category that allCategories()
        // returns appears without a change here.
        if (category == CommandCategory::Essentials || category == CommandCategory::AgentsAndIntegrations)
            continue;
        lines.append(groupLine(categoryTitle(category), codes(words(category))));
    }
    lines.append(groupLine(categoryTitle(CommandCategory::AgentsAndIntegrations),
                           u"coming soon: "_s + codes(words(CommandCategory::AgentsAndIntegrations))));
    QStringList apps;
    QStringList own;
    for (const auto &command : available) {
        // Offered commands that are neither a connector nor a custom one fall through both tests
        // and are left out of these two lines.
        if (command.connector())
            apps.append(command.connector()->slug);
        else if (command.custom())
            own.append(command.custom()->name);
    }
    // A heading is written only when it has something under it, so a user with no apps or own
    // commands sees neither line.
    if (!apps.isEmpty())
        lines.append(groupLine(u"Your apps"_s, codes(apps)));
    if (!own.isEmpty())
        lines.append(groupLine(u"Your commands"_s, codes(own)));
    lines.append(QString());
    lines.append(u"Type / to see what each command does "_s + glyphs::middleDot + u" /help <command> for more "_s
                 + glyphs::middleDot + u" Stop ends a reply."_s);
    return lines.join(u'\n');
}

QString detail(const QString &word, const QList<SlashCommand> &available)
{
    QString asked = word;
    // One leading slash is dropped and the rest lower-cased, so "/Model" and "model" ask for the
    // same page.
    if (asked.startsWith(u'/'))
        asked.remove(0, 1);
    asked = asked.toLower();

    // The built-in table is asked first, by word or short name, so a built-in wins over an offered
    // command with the same id. Offered commands are matched by their full id and get one line, as
    // they have no entry in the table.
    const std::optional<CodeCommand> command = codeCommands::named(asked);
    if (!command) {
        for (const auto &offered : available) {
            if (offered.id() == asked)
                return u"**/"_s + offered.id() + u"** "_s + glyphs::emDash + u' ' + offered.summary();
        }
        return u"There's no command called /"_s + asked + u". Type /help for the list."_s;
    }

    const auto info = codeCommands::info(*command);
    // The page is headed by the full command word even when the user asked by a short name.
    const QString name = codeCommands::rawValue(*command);
    QStringList lines{u"**/"_s + name + u"** "_s + glyphs::emDash + u' ' + info.summary,
                      u"- Use: `/"_s + name + (info.usage.isEmpty() ? QString() : u' ' + info.usage) + u'`'};
    if (!info.aliases.isEmpty()) {
        QStringList aliases;
        for (const auto &alias : info.aliases)
            aliases.append(code(alias));
        lines.append(u"- Also: "_s + aliases.join(u", "_s));
    }
    lines.append(u"- Group: "_s + categoryTitle(info.category));
    // The status follows from the category alone: putting a command in this group marks it as
    // coming soon here and in the list.
    if (info.category == CommandCategory::AgentsAndIntegrations)
        lines.append(u"- Status: coming soon"_s);
    if (!codeCommands::callsModel(*command))
        lines.append(u"- Answered on this computer; no tokens are used."_s);
    return lines.join(u'\n');
}

// Case, spaces, hyphens, underscores and slashes don't matter, wherever they stand: "Claude Code",
// "/claude-code" and "CC" all give "claudecode". Text that matches no look gives nullopt, which
// looks() answers with the list of names.
std::optional<QString> lookName(const QString &text)
{
    QString name = text.toLower();
    // The hyphen is escaped because a bare one between the space and the underscore would form a
    // range that also takes in digits and punctuation.
    name.remove(QRegularExpression(u"[ \\-_/]"_s));
    if (name == u"vantry" || name == u"default" || name == u"classic")
        return u"vantry"_s;
    if (name == u"claudecode" || name == u"claude" || name == u"cc")
        return u"claudecode"_s;
    if (name == u"codex")
        return u"codex"_s;
    if (name == u"agy" || name == u"antigravity")
        return u"agy"_s;
    return std::nullopt;
}

QString looks(CodeCommand command, const QString &argument)
{
    // A command that names a look is answered at once and its argument is ignored. Only Ui leaves
    // the switch to read the argument; the default branch serves Vantry and would also answer for
    // any other command passed in.
    switch (command) {
    case CodeCommand::Claudecode:
        return introduction() + u"\n\nTo make the terminal look like Claude Code, run `/claudecode` there."_s;
    case CodeCommand::Codex:
        return introduction() + u"\n\nTo make the terminal look like Codex, run `/codex` there."_s;
    case CodeCommand::Agy:
        return introduction() + u"\n\nTo make the terminal look like Antigravity, run `/agy` there."_s;
    case CodeCommand::Ui:
        break;
    default:
        return introduction() + u"\n\nTo go back to the Vantry look in the terminal, run `/vantry` there."_s;
    }
    if (!argument.isEmpty()) {
        // The answer names the look's own command, whatever alias was typed: "cc" leads to
        // `/claudecode`.
        const std::optional<QString> look = lookName(argument);
        if (!look)
            return u"Looks: vantry, claudecode, codex, agy."_s;
        return introduction() + u"\n\nTo use it in the terminal, run "_s + code(*look) + u" there."_s;
    }
    QStringList lines{u"**Looks**"_s, QString(), introduction(), QString()};
    for (const auto &look : allLooks())
        lines.append(u"- "_s + code(look.word) + u' ' + glyphs::emDash + u' ' + look.description);
    lines.append(QString());
    lines.append(u"Type one in the terminal (`vantry`) to switch it there. Every command works the same in each."_s);
    return lines.join(u'\n');
}

QString comingSoon(CodeCommand command)
{
    // The period after the summary is added here, so a summary that ended in one would show two.
    return u"**/"_s + codeCommands::rawValue(command) + u' ' + glyphs::middleDot + u" coming soon**\n\n"_s
        + codeCommands::info(command).summary
        + u".\n\nNot in this version yet. Tell us you want it: /feedback"_s;
}

QString privacy(const QString &chatsFolder)
{
    // Each entry becomes one line of Markdown, so a bullet has to stay within one entry however
    // many literals it spans. A stray comma between two literals would split it. The empty entries
    // put blank lines around the bullets.
    const QStringList lines{
        u"**Privacy**"_s,
        QString(),
        u"- Your prompts, the conversation so far, VANTRY.md and any file the agent reads are sent to the Vantry "
        "server, which passes them to the AI model you chose to answer and does not keep them. A model one of your "
        "own API keys covers (Settings) is the exception: those go straight from this computer to that provider, "
        "without passing through Vantry."_s,
        u"- Vantry Code and Voduzo sessions are saved only on this computer. Terminal chats stay in "_s + chatsFolder
            + u", where the terminal keeps them; carrying one on here adds to that same file."_s,
        u"- Ordinary chats outside Code and Voduzo are different: while Sync chats across devices is on in "
        "Settings, their text is kept on Vantry's server so every device you sign in to shows them. Pictures and "
        "files stay on the device."_s,
        u"- Your Google sign-in is kept on this computer. /logout signs you out."_s,
        u"- Connected apps are reached through the server; anything that sends, changes or deletes asks you first."_s,
        u"- /diagnostics, /doctor's checks of this computer, /files, /read, /search and /diff run entirely on this "
        "computer."_s,
        QString(),
        u"The full policy is in the Privacy Policy on the Vantry website. Questions: "_s + AppInfo::supportAddress(),
    };
    return lines.join(u'\n');
}

QString releaseNotes()
{
    const QStringList lines{
        u"**What's new in Vantry Code**"_s,
        QString(),
        u"- Every command from the Vantry terminal app now works here too, with the same names, short names and "
        "groups: /help lists them."_s,
        u"- Your terminal chats are in the sidebar, marked with a terminal icon and their project folder. Open one "
        "and carry on: what you add here is written back to the terminal's file, so `/resume` there sees it."_s,
        u"- /sandbox asks before each file change, or makes the agent read-only. /add-dir lets it use another "
        "folder."_s,
        u"- VANTRY.md notes (/memory, /init) go with every message, as in the terminal."_s,
        u"- /theme light, and /color for the command highlight."_s,
        u"- The HTML mini-app of a chat is now /review-html; /review reviews your uncommitted changes, as in the "
        "terminal."_s,
    };
    return lines.join(u'\n');
}

QString chrome()
{
    // These entries are paragraphs, joined by a blank line, unlike the single-line entries of the
    // privacy and release texts.
    const QStringList paragraphs{
        u"**/chrome "_s + glyphs::middleDot + u" coming soon here**"_s,
        u"Letting the AI use Chrome isn't in Vantry Code yet, so nothing here can reach your browser."_s,
        u"It already works in two other places on the same Vantry account: run `/chrome` in the Vantry terminal "
        "app (`vantry`), or open the Vantry browser extension's own panel in Chrome."_s,
        u"Tell us you want it here: /feedback"_s,
    };
    return paragraphs.join(u"\n\n"_s);
}

QString bar(double fraction, int width)
{
    // A negative width is treated as zero and gives an empty string, as repeated() has nothing to
    // draw.
    const int cells = std::max(width, 0);
    // Not a number counts as empty.
    const double clamped = !(fraction > 0) ? 0.0 : std::min(fraction, 1.0);
    // Rounds to the nearest cell, halves upward: 0.5 of 5 cells is 2.5, so 3 are full and 2 light.
    // Since the fraction is at most 1, the filled count can't exceed the cells and the two parts
    // add up to the width.
    const int filled = int(std::lround(clamped * cells));
    return glyphs::fullBlock.repeated(filled) + glyphs::lightShade.repeated(cells - filled);
}

// The language goes straight after the opening fence; an empty one gives a plain block.
QString fenced(const QString &text, const QString &language)
{
    const QString fence = u"```"_s;
    // A zero-width space after the first backtick breaks the run of three while the line looks the
    // same. Text copied out of the block carries that extra character.
    const QString broken = u'`' + glyphs::zeroWidthSpace + u"``"_s;
    QStringList lines = text.split(u'\n');
    for (auto &line : lines) {
        qsizetype start = 0;
        // Leading spaces and tabs are passed over because an indented fence can close a block too.
        // Backticks further along a line can't, so those lines stay as they are.
        while (start < line.size() && (line[start] == u' ' || line[start] == u'\t'))
            ++start;
        if (QStringView(line).mid(start).startsWith(fence))
            line.replace(fence, broken);
    }
    return fence + language + u'\n' + lines.join(u'\n') + u'\n' + fence;
}

} // namespace CodeReplies
