/*
 * Keeps the slash commands in one compile-time table and answers questions about them from it. Two
 * static assertions tie a row's position to its enumerator's value, so going from a command to its
 * data is a plain array index through row(). Going the other way, from text to a command, is a
 * scan in table order where the first match wins. The table holds UTF-16 views of literals, and
 * the public functions convert them to QString as they hand them out.
 */
#include "commands/CodeCommand.h"

#include <array>
#include <string_view>

using namespace Qt::StringLiterals;

namespace {

// One command's complete description. The rows are brace-initialised by position, so reordering
// these fields means reordering the values in the whole table; the two flags at the end would swap
// without a type error.
struct CommandRow {
    // Repeats what the row's index already says, so that inDeclarationOrder() can check the one
    // against the other.
    CodeCommand command;
    // Written in lower case and without the slash, because named() lowers the typed text and
    // strips one slash before comparing. A capital letter here would never match there.
    std::u16string_view word;
    // Up to two short names; unused slots are empty.
    std::array<std::u16string_view, 2> aliases;
    // Grouping goes by this field and not by the row's place, so a row's neighbours do not decide
    // its category.
    CommandCategory category;
    // The argument's form alone, without the command word: "[file]" for batch, empty for clear.
    // Square brackets mark what may be left out, angle brackets what has to be given.
    std::u16string_view usage;
    std::u16string_view summary;
    // Kept as a plain name; nothing in this table checks that a matching picture exists.
    std::u16string_view icon;
    // Handed out by placeholder() and not part of what info() fills in.
    std::u16string_view placeholder;
    // Independent of callsModel: btw and voduzo set both flags, clear sets neither, and batch sets
    // just callsModel.
    bool runsAlongside;
    bool callsModel;
};

// Copies the characters into a QString of its own. The length is passed along because a string
// view carries its size and need not end in a zero.
QString toQString(std::u16string_view text)
{
    return QString::fromUtf16(text.data(), qsizetype(text.size()));
}

// The table, in declaration order.
constexpr CommandRow rows[] = {
    {CodeCommand::Help, u"help", {u"?", u"commands"}, CommandCategory::Essentials, u"[command]", u"How to use Vantry Code", u"questionmark.circle", u"A command to explain, or press return", true, false},
    {CodeCommand::Login, u"login", {}, CommandCategory::Essentials, u"", u"Sign in with Google", u"person.crop.circle.badge.checkmark", u"Press return", false, false},
    {CodeCommand::Logout, u"logout", {}, CommandCategory::Essentials, u"", u"Sign out", u"rectangle.portrait.and.arrow.right", u"Press return", false, false},
    {CodeCommand::Model, u"model", {u"models"}, CommandCategory::Essentials, u"[name]", u"Choose the AI model", u"cpu", u"A model name (sonnet, opus, gpt…) — or press return to choose", false, false},
    {CodeCommand::Effort, u"effort", {u"thinking"}, CommandCategory::Essentials, u"[low|medium|high|max|auto]", u"How hard the AI thinks", u"gauge.with.dots.needle.50percent", u"low, medium, high, max or auto", false, false},
    {CodeCommand::Connectors, u"connectors", {u"apps"}, CommandCategory::Essentials, u"[add|remove <app> | refresh]", u"Apps the AI can use (Gmail, Slack…)", u"app.connected.to.app.below.fill", u"Press return", false, false},
    {CodeCommand::Clear, u"clear", {u"reset"}, CommandCategory::Essentials, u"", u"Start fresh in a new chat", u"square.and.pencil", u"Press return", false, false},
    {CodeCommand::Exit, u"exit", {u"quit", u"q"}, CommandCategory::Essentials, u"", u"Leave Vantry Code", u"xmark.circle", u"Press return", false, false},
    {CodeCommand::Compact, u"compact", {}, CommandCategory::ContextAndMemory, u"[what to keep]", u"Shrink the conversation to save tokens", u"arrow.down.right.and.arrow.up.left", u"Anything the summary must keep? Or press return", false, true},
    {CodeCommand::Context, u"context", {}, CommandCategory::ContextAndMemory, u"", u"What the AI is sent with each message", u"doc.text.magnifyingglass", u"Press return", true, false},
    {CodeCommand::Memory, u"memory", {}, CommandCategory::ContextAndMemory, u"[add <note> | global <note> | edit]", u"Notes the AI always remembers", u"brain", u"A note to remember — or press return to see your notes", false, false},
    {CodeCommand::Rename, u"rename", {}, CommandCategory::ContextAndMemory, u"<title>", u"Name this conversation", u"pencil", u"The new name…", false, false},
    {CodeCommand::Resume, u"resume", {u"continue"}, CommandCategory::ContextAndMemory, u"[number]", u"Open an earlier conversation, terminal ones included", u"clock.arrow.circlepath", u"Press return to choose a conversation", false, false},
    {CodeCommand::Rewind, u"rewind", {u"undo-turn"}, CommandCategory::ContextAndMemory, u"[how many]", u"Forget the last message and its reply", u"backward", u"Press return", false, false},
    {CodeCommand::History, u"history", {}, CommandCategory::ContextAndMemory, u"[count]", u"Show this conversation", u"list.bullet", u"Press return", true, false},
    {CodeCommand::Export, u"export", {}, CommandCategory::ContextAndMemory, u"[file.md]", u"Save this conversation as a file", u"square.and.arrow.down", u"Press return to choose where to save", false, false},
    {CodeCommand::Branch, u"branch", {u"fork"}, CommandCategory::ContextAndMemory, u"[name]", u"Copy this conversation and continue in the copy", u"arrow.triangle.branch", u"A name for the copy (optional)", false, false},
    {CodeCommand::New, u"new", {}, CommandCategory::ContextAndMemory, u"", u"Start a new conversation", u"plus.bubble", u"Press return", false, false},
    {CodeCommand::Plan, u"plan", {}, CommandCategory::WorkflowsAndReview, u"<task>", u"Draft an implementation plan first, and wait for your approval", u"list.bullet.rectangle", u"Describe what you want built…", false, true},
    {CodeCommand::Review, u"review", {}, CommandCategory::WorkflowsAndReview, u"[focus]", u"Review your uncommitted changes", u"checklist", u"Anything to focus on? Or press return", false, true},
    {CodeCommand::Diff, u"diff", {}, CommandCategory::WorkflowsAndReview, u"[file]", u"Show your uncommitted changes", u"plus.forwardslash.minus", u"Press return", true, false},
    {CodeCommand::Batch, u"batch", {}, CommandCategory::WorkflowsAndReview, u"[file]", u"Run a list of requests from a file", u"list.number", u"A file of prompts, one per line — or press return to choose", false, true},
    {CodeCommand::CodeReview, u"code-review", {u"cr"}, CommandCategory::WorkflowsAndReview, u"", u"3 AI reviewers check your changes at once", u"person.3", u"Press return", false, true},
    {CodeCommand::SecurityReview, u"security-review", {u"sr"}, CommandCategory::WorkflowsAndReview, u"[area]", u"Look for security problems", u"lock.shield", u"An area to focus on? Or press return", false, true},
    {CodeCommand::Tasks, u"tasks", {u"jobs"}, CommandCategory::WorkflowsAndReview, u"", u"What the AI did this session", u"list.bullet.clipboard", u"Press return", true, false},
    {CodeCommand::Simplify, u"simplify", {u"eli5"}, CommandCategory::WorkflowsAndReview, u"[task]", u"Explain in plain English — the code can stay advanced", u"text.bubble", u"A task to do and explain simply — or press return to simplify the last answer", false, true},
    {CodeCommand::Retry, u"retry", {u"again"}, CommandCategory::WorkflowsAndReview, u"", u"Ask the last request again", u"arrow.clockwise", u"Press return", false, true},
    {CodeCommand::ReviewHTML, u"review-html", {u"chat-report"}, CommandCategory::WorkflowsAndReview, u"", u"Build an HTML mini-app showing what was made in this chat", u"doc.richtext", u"Press return, then choose a model", false, true},
    {CodeCommand::Btw, u"btw", {}, CommandCategory::WorkflowsAndReview, u"<question or task>", u"Ask or do something on the side, without stopping the current task", u"arrow.triangle.branch", u"A side question or task…", true, true},
    {CodeCommand::Voduzo, u"voduzo", {}, CommandCategory::WorkflowsAndReview, u"<goal> | off", u"Keep the AI working non-stop until you turn it off or run out of tokens", u"infinity", u"What should it keep working on? (or \"off\")", true, true},
    {CodeCommand::Cost, u"cost", {}, CommandCategory::DiagnosticsAndBilling, u"", u"Tokens used this session", u"dollarsign.circle", u"Press return", true, false},
    {CodeCommand::Stats, u"stats", {}, CommandCategory::DiagnosticsAndBilling, u"", u"Numbers for this session", u"number", u"Press return", true, false},
    {CodeCommand::Doctor, u"doctor", {}, CommandCategory::DiagnosticsAndBilling, u"", u"Check that everything works", u"cross.case", u"Press return", true, false},
    {CodeCommand::Bug, u"bug", {u"report"}, CommandCategory::DiagnosticsAndBilling, u"[what went wrong]", u"Write a bug report for support", u"ladybug", u"What went wrong?", true, false},
    {CodeCommand::Status, u"status", {}, CommandCategory::DiagnosticsAndBilling, u"", u"Your account, model and folder", u"info.circle", u"Press return", true, false},
    {CodeCommand::Statusline, u"statusline", {}, CommandCategory::DiagnosticsAndBilling, u"[on|off]", u"Show or hide the line under the composer", u"rectangle.bottomthird.inset.filled", u"Press return", true, false},
    {CodeCommand::Diagnostics, u"diagnostics", {u"health"}, CommandCategory::DiagnosticsAndBilling, u"", u"Check your computer's memory, processor, storage, heat and battery", u"stethoscope", u"Press return", true, false},
    {CodeCommand::Config, u"config", {u"settings"}, CommandCategory::ConfigAndSetup, u"", u"All settings", u"gear", u"Press return", false, false},
    {CodeCommand::Theme, u"theme", {}, CommandCategory::ConfigAndSetup, u"[dark|light|system]", u"Dark, light or the desktop's own appearance", u"circle.lefthalf.filled", u"dark, light or system", true, false},
    {CodeCommand::Color, u"color", {u"colour", u"accent"}, CommandCategory::ConfigAndSetup, u"[cyan|green|magenta|blue|yellow|red]", u"Pick the highlight colour", u"paintpalette", u"cyan, green, magenta, blue, yellow, red — or purple", true, false},
    {CodeCommand::Ui, u"ui", {u"look", u"looks"}, CommandCategory::ConfigAndSetup, u"[vantry|claudecode|codex|agy]", u"Looks for the terminal app; this window keeps its own", u"rectangle.on.rectangle", u"Press return", true, false},
    {CodeCommand::Claudecode, u"claudecode", {u"claude-code"}, CommandCategory::ConfigAndSetup, u"", u"Look like Claude Code (in the terminal)", u"terminal", u"Press return", true, false},
    {CodeCommand::Codex, u"codex", {}, CommandCategory::ConfigAndSetup, u"", u"Look like Codex (in the terminal)", u"terminal", u"Press return", true, false},
    {CodeCommand::Agy, u"agy", {u"antigravity"}, CommandCategory::ConfigAndSetup, u"", u"Look like Antigravity (in the terminal)", u"terminal", u"Press return", true, false},
    {CodeCommand::Vantry, u"vantry", {}, CommandCategory::ConfigAndSetup, u"", u"Back to the Vantry look (in the terminal)", u"terminal", u"Press return", true, false},
    {CodeCommand::TerminalSetup, u"terminal-setup", {}, CommandCategory::ConfigAndSetup, u"", u"Check the Vantry terminal app on this computer", u"apple.terminal", u"Press return", true, false},
    {CodeCommand::Initialize, u"init", {}, CommandCategory::ConfigAndSetup, u"", u"Write a guide to this project for the AI", u"doc.badge.plus", u"Press return", false, true},
    {CodeCommand::AddDir, u"add-dir", {}, CommandCategory::ConfigAndSetup, u"[folder | clear]", u"Let the AI use another folder", u"folder.badge.plus", u"A folder path — or press return to choose one", false, false},
    {CodeCommand::Sandbox, u"sandbox", {u"permissions-mode"}, CommandCategory::ConfigAndSetup, u"[ask|auto|read-only]", u"Ask before edits, allow them, or read-only", u"lock.square", u"ask, auto or read-only", false, false},
    {CodeCommand::CommandCreation, u"command-creation", {}, CommandCategory::ConfigAndSetup, u"<what it should do>", u"Describe a new command and Claude Opus 5.5 makes it (uses tokens)", u"wand.and.stars", u"Describe the command you want…", false, true},
    {CodeCommand::Files, u"files", {u"ls", u"tree"}, CommandCategory::WorkspaceAndFiles, u"[folder]", u"List this folder's files", u"folder", u"A folder, or press return for the whole project", true, false},
    {CodeCommand::Read, u"read", {u"cat", u"show"}, CommandCategory::WorkspaceAndFiles, u"<file>", u"Show a file", u"doc.text", u"Which file?", true, false},
    {CodeCommand::Search, u"search", {u"grep", u"find"}, CommandCategory::WorkspaceAndFiles, u"<text>", u"Find text in your files", u"magnifyingglass", u"Text to find…", true, false},
    {CodeCommand::Undo, u"undo", {}, CommandCategory::WorkspaceAndFiles, u"", u"Put back the files the AI's last task changed", u"arrow.uturn.backward", u"Press return to undo the last task", false, false},
    {CodeCommand::Copy, u"copy", {}, CommandCategory::WorkspaceAndFiles, u"", u"Copy the last answer", u"doc.on.doc", u"Press return", true, false},
    {CodeCommand::Whoami, u"whoami", {}, CommandCategory::AccountAndHelp, u"", u"Which Google account you're signed in with", u"person.crop.circle", u"Press return", true, false},
    {CodeCommand::Version, u"version", {}, CommandCategory::AccountAndHelp, u"", u"Which version this is", u"number.circle", u"Press return", true, false},
    {CodeCommand::Update, u"update", {}, CommandCategory::AccountAndHelp, u"", u"Install the newest version", u"arrow.down.circle", u"Press return", true, false},
    {CodeCommand::Feedback, u"feedback", {}, CommandCategory::AccountAndHelp, u"[your thoughts]", u"Send us your thoughts", u"envelope", u"Your thoughts (optional)…", true, false},
    {CodeCommand::Privacy, u"privacy", {}, CommandCategory::AccountAndHelp, u"", u"What leaves your computer", u"hand.raised", u"Press return", true, false},
    {CodeCommand::ReleaseNotes, u"release-notes", {u"changelog"}, CommandCategory::AccountAndHelp, u"", u"What's new", u"newspaper", u"Press return", true, false},
    {CodeCommand::Chrome, u"chrome", {}, CommandCategory::AgentsAndIntegrations, u"[off|status]", u"Let the AI use Chrome through the Vantry extension", u"globe", u"Press return", true, false},
    {CodeCommand::Agents, u"agents", {}, CommandCategory::AgentsAndIntegrations, u"", u"Create and manage custom sub-agents", u"person.2", u"Press return", true, false},
    {CodeCommand::Mcp, u"mcp", {}, CommandCategory::AgentsAndIntegrations, u"", u"Connect MCP servers for more tools", u"server.rack", u"Press return", true, false},
    {CodeCommand::Hooks, u"hooks", {}, CommandCategory::AgentsAndIntegrations, u"", u"Run your own scripts before or after agent actions", u"arrow.triangle.turn.up.right.diamond", u"Press return", true, false},
    {CodeCommand::Permissions, u"permissions", {}, CommandCategory::AgentsAndIntegrations, u"", u"Fine-grained rules for what the agent may do", u"checkmark.shield", u"Press return", true, false},
    {CodeCommand::Skills, u"skills", {}, CommandCategory::AgentsAndIntegrations, u"", u"Reusable instructions the agent can load", u"book", u"Press return", true, false},
    {CodeCommand::Plugins, u"plugins", {}, CommandCategory::AgentsAndIntegrations, u"", u"Install bundles of commands and tools", u"puzzlepiece.extension", u"Press return", true, false},
    {CodeCommand::Ide, u"ide", {}, CommandCategory::AgentsAndIntegrations, u"", u"Connect to VS Code or JetBrains", u"hammer", u"Press return", true, false},
    {CodeCommand::Vim, u"vim", {}, CommandCategory::AgentsAndIntegrations, u"", u"Vim keys for the prompt", u"keyboard", u"Press return", true, false},
    {CodeCommand::PrComments, u"pr-comments", {}, CommandCategory::AgentsAndIntegrations, u"", u"Pull in comments from a GitHub pull request", u"text.bubble", u"Press return", true, false},
    {CodeCommand::InstallGithubApp, u"install-github-app", {}, CommandCategory::AgentsAndIntegrations, u"", u"Set up Vantry on your GitHub repositories", u"arrow.down.app", u"Press return", true, false},
    {CodeCommand::Keybindings, u"keybindings", {}, CommandCategory::AgentsAndIntegrations, u"", u"Customise keyboard shortcuts", u"command", u"Press return", true, false},
    {CodeCommand::OutputStyle, u"output-style", {}, CommandCategory::AgentsAndIntegrations, u"", u"Change how answers are written", u"textformat", u"Press return", true, false},
    {CodeCommand::Todos, u"todos", {}, CommandCategory::AgentsAndIntegrations, u"", u"A checklist the agent keeps while it works", u"checklist", u"Press return", true, false},
    {CodeCommand::Fast, u"fast", {}, CommandCategory::AgentsAndIntegrations, u"", u"Switch to a faster model for quick questions", u"hare", u"Press return", true, false},
};

// Runs at compile time for the assertion below, comparing the numeric value of a row's command
// with the row's index. Swapping two rows, or inserting one in the wrong place, makes it false and
// stops the build.
constexpr bool inDeclarationOrder()
{
    // The index is std::size_t like std::size(rows), and the enumerator is cast to the same type,
    // so no signed and unsigned values are compared.
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        if (static_cast<std::size_t>(rows[i].command) != i)
            return false;
    }
    return true;
}
// Fast stands here as the last enumerator: its value plus one is the number of commands when
// numbering starts at 0. When another command becomes the last, it must be named here instead, or
// the count is checked against the wrong end.
static_assert(std::size(rows) == static_cast<std::size_t>(CodeCommand::Fast) + 1, "one row per command");
// A right count alone would still let two rows trade places, and row() would then describe one
// command with the other's texts.
static_assert(inDeclarationOrder(), "row i describes command i");

// Finds the row by index, without a search. The reference points into the constant table, so it
// stays valid for the whole run of the program.
const CommandRow &row(CodeCommand command)
{
    // There is no range check. The assertions vouch for the commands up to Fast, so a CodeCommand
    // made by casting a number must already be in that range.
    return rows[static_cast<int>(command)];
}

} // namespace

// The heading for a category. These texts live outside the table, so a new category needs a case
// here as well as an entry in allCategories().
QString categoryTitle(CommandCategory category)
{
    // There is no default label, which lets a compiler that warns about unhandled enumerators
    // point out a category without a title.
    switch (category) {
    case CommandCategory::Essentials:
        return u"Essentials"_s;
    case CommandCategory::ContextAndMemory:
        return u"Context & Memory"_s;
    case CommandCategory::WorkflowsAndReview:
        return u"Workflows & Review"_s;
    case CommandCategory::DiagnosticsAndBilling:
        return u"Diagnostics & Billing"_s;
    case CommandCategory::ConfigAndSetup:
        return u"Config & Setup"_s;
    case CommandCategory::WorkspaceAndFiles:
        return u"Workspace & Files"_s;
    case CommandCategory::AccountAndHelp:
        return u"Account & Help"_s;
    case CommandCategory::AgentsAndIntegrations:
        return u"Agents & Integrations"_s;
    }
    // Reached just for a value that matches no case above; the caller then gets an empty title.
    return {};
}

// Lists the categories in a fixed order, the same in which their groups appear in the table. The
// list is written by hand and not derived from the rows, so a category missing here is missed by
// callers that walk it, even if commands belong to it.
QList<CommandCategory> allCategories()
{
    return {CommandCategory::Essentials,         CommandCategory::ContextAndMemory,
            CommandCategory::WorkflowsAndReview, CommandCategory::DiagnosticsAndBilling,
            CommandCategory::ConfigAndSetup,     CommandCategory::WorkspaceAndFiles,
            CommandCategory::AccountAndHelp,     CommandCategory::AgentsAndIntegrations};
}

namespace codeCommands {

// Lists the commands in table order, which the assertions make the enum's order too. Help is
// therefore first and Fast last.
QList<CodeCommand> allCases()
{
    QList<CodeCommand> cases;
    // The final length is known, so the list allocates once instead of growing as it is filled.
    cases.reserve(qsizetype(std::size(rows)));
    for (const auto &entry : rows)
        cases.append(entry.command);
    return cases;
}

// The canonical word without a slash, such as "code-review" for CodeReview. Passing it to
// fromRaw() gives the same command back as long as no two rows share a word.
QString rawValue(CodeCommand command)
{
    return toQString(row(command).word);
}

// The strict counterpart of named(), for text that rawValue() produced. It compares the canonical
// word exactly: "exit" is found, while "Exit", "/exit" and the alias "quit" are not.
std::optional<CodeCommand> fromRaw(const QString &word)
{
    for (const auto &entry : rows) {
        if (toQString(entry.word) == word)
            return entry.command;
    }
    // An unknown word is an ordinary result here and not an error, so the caller has to test for
    // it.
    return std::nullopt;
}

// Copies the descriptive part of a row into a value the caller owns. The placeholder and the two
// flags have accessors of their own.
Info info(CodeCommand command)
{
    const CommandRow &entry = row(command);
    Info result;
    for (const auto alias : entry.aliases) {
        // Unused slots are skipped so the list holds real names alone: Exit gives "quit" and "q",
        // Model gives just "models", and Login gives an empty list.
        if (!alias.empty())
            result.aliases.append(toQString(alias));
    }
    result.category = entry.category;
    result.usage = toQString(entry.usage);
    result.summary = toQString(entry.summary);
    result.icon = toQString(entry.icon);
    return result;
}

QString placeholder(CodeCommand command)
{
    return toQString(row(command).placeholder);
}

// Reads the flag and enforces nothing; whoever starts a command has to act on the answer.
bool runsAlongside(CodeCommand command)
{
    return row(command).runsAlongside;
}

// Says what the table declares for the command, whatever argument is given: voduzo answers true
// even when it is used with "off".
bool callsModel(CodeCommand command)
{
    return row(command).callsModel;
}

// Filters the whole table and keeps its order, so AccountAndHelp gives whoami, version, update,
// feedback, privacy and release-notes. A category without rows would give an empty list.
QList<CodeCommand> commands(CommandCategory category)
{
    QList<CodeCommand> result;
    for (const auto &entry : rows) {
        if (entry.category == category)
            result.append(entry.command);
    }
    return result;
}

// Finds a command from what the user typed, by word or alias. It lowers the case, trims blanks,
// drops one leading slash and then scans the table. For example, " /CR " becomes "/cr", then "cr",
// which is an alias of CodeReview.
std::optional<CodeCommand> named(const QString &text)
{
    // QString::toLower() ignores the user's locale, so "INIT" becomes "init" under Turkish
    // settings too.
    QString word = text.toLower();
    qsizetype start = 0;
    qsizetype end = word.size();
    // Horizontal blanks only: a line break is part of what was typed.
    const auto isBlank = [](QChar c) { return c == u' ' || c == u'\t' || c.category() == QChar::Separator_Space; };
    // The bound on start comes first, so text made of blanks alone ends with start equal to end
    // and is never read past its end.
    while (start < end && isBlank(word.at(start)))
        ++start;
    // Stops at start, which leaves an empty word and not a negative length when there was nothing
    // but blanks.
    while (end > start && isBlank(word.at(end - 1)))
        --end;
    word = word.mid(start, end - start);
    // The slash is removed after trimming, and just once. So "/ help" leaves " help" and "//help"
    // leaves "/help", and neither matches a command.
    if (word.startsWith(u'/'))
        word.remove(0, 1);
    // A row's word and aliases are both tried before the next row. An alias added to an early row
    // would therefore hide a later command whose word is the same.
    for (const auto &entry : rows) {
        if (toQString(entry.word) == word)
            return entry.command;
        for (const auto alias : entry.aliases) {
            // The emptiness test matters for a lone "/", which is an empty word by now. Without it
            // the first unused slot would match, and "/" would mean Login.
            if (!alias.empty() && toQString(alias) == word)
                return entry.command;
        }
    }
    return std::nullopt;
}

// The words and aliases together, as one set for checking whether a name is taken. Entries are
// lower case and have no slash, so a name must be brought to that form before it is looked up;
// "Help" or "/help" would not be found.
const QSet<QString> &reservedNames()
{
    // Built on the first call and kept afterwards. C++ guarantees that a local static is
    // initialised once even when threads arrive together, and the returned reference stays valid
    // between calls.
    static const QSet<QString> names = [] {
        QSet<QString> set;
        for (const auto &entry : rows) {
            set.insert(toQString(entry.word));
            for (const auto alias : entry.aliases) {
                // Unused alias slots stay out, or the empty string would count as a reserved name.
                if (!alias.empty())
                    set.insert(toQString(alias));
            }
        }
        return set;
    }();
    return names;
}

} // namespace codeCommands
