#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// The groups of the built-in commands, in the order menus and help list them.
enum class CommandCategory {
    Essentials,
    ContextAndMemory,
    WorkflowsAndReview,
    DiagnosticsAndBilling,
    ConfigAndSetup,
    WorkspaceAndFiles,
    AccountAndHelp,
    AgentsAndIntegrations,
};

[[nodiscard]] QString categoryTitle(CommandCategory category);
[[nodiscard]] QList<CommandCategory> allCategories();

// The built-in slash commands of Code mode, in table order. Constant data; every function here is
// pure and may run on any thread.
enum class CodeCommand {
    Help,
    Login,
    Logout,
    Model,
    Effort,
    Connectors,
    Clear,
    Exit,
    Compact,
    Context,
    Memory,
    Rename,
    Resume,
    Rewind,
    History,
    Export,
    Branch,
    New,
    Plan,
    Review,
    Diff,
    Batch,
    CodeReview,
    SecurityReview,
    Tasks,
    Simplify,
    Retry,
    ReviewHTML,
    Btw,
    Voduzo,
    Cost,
    Stats,
    Doctor,
    Bug,
    Status,
    Statusline,
    Diagnostics,
    Config,
    Theme,
    Color,
    Ui,
    Claudecode,
    Codex,
    Agy,
    Vantry,
    TerminalSetup,
    Initialize,
    AddDir,
    Sandbox,
    CommandCreation,
    Files,
    Read,
    Search,
    Undo,
    Copy,
    Whoami,
    Version,
    Update,
    Feedback,
    Privacy,
    ReleaseNotes,
    Chrome,
    Agents,
    Mcp,
    Hooks,
    Permissions,
    Skills,
    Plugins,
    Ide,
    Vim,
    PrComments,
    InstallGithubApp,
    Keybindings,
    OutputStyle,
    Todos,
    Fast
};

namespace codeCommands {

struct Info {
    // Short names, in the order shown.
    QStringList aliases;
    CommandCategory category = CommandCategory::Essentials;
    // The argument hint; empty when the command takes none.
    QString usage;
    QString summary;
    // A system symbol name.
    QString icon;
};

[[nodiscard]] QList<CodeCommand> allCases();
// The word typed after "/".
[[nodiscard]] QString rawValue(CodeCommand command);
// Exact, case-sensitive match of a command word; short names are not accepted.
[[nodiscard]] std::optional<CodeCommand> fromRaw(const QString &word);
[[nodiscard]] Info info(CodeCommand command);
// The composer's hint while the command is chosen.
[[nodiscard]] QString placeholder(CodeCommand command);
// Whether the command may be sent while the chat is busy with a run.
[[nodiscard]] bool runsAlongside(CodeCommand command);
// Whether its work calls a model.
[[nodiscard]] bool callsModel(CodeCommand command);
[[nodiscard]] QList<CodeCommand> commands(CommandCategory category);
// What a user typed, with or without the slash, by word or short name.
[[nodiscard]] std::optional<CodeCommand> named(const QString &text);
// Every command word and short name.
[[nodiscard]] const QSet<QString> &reservedNames();

} // namespace codeCommands
