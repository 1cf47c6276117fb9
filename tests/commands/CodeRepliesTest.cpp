/*
 * Pins the exact Markdown of the replies that slash commands show: the help list and pages, the
 * looks texts, the privacy and release notes, progress bars and code fences. One table builds each
 * reply beside its expected text, and a single loop compares them. Help replies depend on the
 * command list passed in, so two lists are used, one with built-in commands alone and one extended
 * with apps and a user's own command. A second table covers the names under which a look can be
 * typed.
 */
#include "commands/CodeReplies.h"
#include "platform/AppInfo.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// The fixed part of the help list. It ends in a line break so that further bullet lines can be
// joined on directly, as the row with apps and own commands does.
const QString commandList = u"**Type what you want done, or use a command:**\n"
    "\n"
    "- `/login` — Sign in with Google\n"
    "- `/logout` — Sign out\n"
    "- `/model` — Choose the AI model\n"
    "- `/effort` — How hard the AI thinks\n"
    "- `/connectors` — Apps the AI can use (Gmail, Slack…)\n"
    "- `/clear` — Start fresh in a new chat\n"
    "- `/exit` — Leave Vantry Code\n"
    "\n"
    "**All commands**\n"
    "\n"
    "- **Context & Memory** — `/compact` `/context` `/memory` `/rename` `/resume` `/rewind` `/history` `/export` "
    "`/branch` `/new`\n"
    "- **Workflows & Review** — `/plan` `/review` `/diff` `/batch` `/code-review` `/security-review` `/tasks` "
    "`/simplify` `/retry` `/review-html` `/btw` `/voduzo`\n"
    "- **Diagnostics & Billing** — `/cost` `/stats` `/doctor` `/bug` `/status` `/statusline` `/diagnostics`\n"
    "- **Config & Setup** — `/config` `/theme` `/color` `/ui` `/claudecode` `/codex` `/agy` `/vantry` "
    "`/terminal-setup` `/init` `/add-dir` `/sandbox` `/command-creation`\n"
    "- **Workspace & Files** — `/files` `/read` `/search` `/undo` `/copy`\n"
    "- **Account & Help** — `/whoami` `/version` `/update` `/feedback` `/privacy` `/release-notes`\n"
    "- **Agents & Integrations** — coming soon: `/chrome` `/agents` `/mcp` `/hooks` `/permissions` `/skills` "
    "`/plugins` `/ide` `/vim` `/pr-comments` `/install-github-app` `/keybindings` `/output-style` `/todos` `/fast`\n"_s;
// Kept apart from the list because the groups for apps and own commands go between the two. Its
// leading line break, after the one that ends the bullets, makes the blank line that closes the
// Markdown list.
const QString listEnd = u"\nType / to see what each command does · /help <command> for more · Stop ends a reply."_s;
// Opens the looks replies for a recognised look and sits under the heading in the full list. An
// unknown look such as "retro" gets only the line of valid names, without this introduction.
const QString looksIntro =
    u"Looks restyle the Vantry terminal app. This window keeps its own design; /theme and /color change it."_s;

// Builds a user's command with just a name and a summary, the two parts its help page prints. The
// instructions stay unset, which is enough here because nothing in this test runs or stores the
// command.
CustomCommand own(const QString &name)
{
    CustomCommand command;
    command.name = name;
    command.summary = u"Tidy up"_s;
    return command;
}

// Both strings are complete before the comparing loop starts, so a row has no setup of its own and
// the order of rows does not matter.
struct Row {
    const char *name;
    QString actual;
    QString expected;
};

TEST(CodeRepliesTest, ExactTexts)
{
    // Help reads the first word of its argument and looks it up without regard to case or a
    // leading slash. "models extra" finds /model through its other name, "q" finds /exit, "MCP"
    // finds /mcp, and "/compact" works as typed. Blank input gives the full list, and an unknown
    // word gives a sentence that repeats it. The note about answering on this computer is printed
    // only for commands that use no tokens, so the /compact page lacks it.
    const QList<SlashCommand> builtIns = SlashCommand::builtIns();
    QList<SlashCommand> withOwn = builtIns;
    // The two apps are added on either side of the own command on purpose. The expected list still
    // shows /gmail and /slack together, followed by /tidy, so grouping goes by kind of command
    // while the order inside a group is kept.
    withOwn.append(SlashCommand(SlashCommand::Connector{u"gmail"_s, u"Gmail"_s}));
    withOwn.append(SlashCommand(own(u"tidy"_s)));
    withOwn.append(SlashCommand(SlashCommand::Connector{u"slack"_s, u"Slack"_s}));

    // A bar rounds its filled cells: 0.25 of 10 is 2.5, drawn as 3. Fractions are held between 0
    // and 1, so -1 draws an empty bar and 7 a full one; not-a-number draws an empty bar, and width
    // 0 gives an empty string. In a fence, a line that begins with three or more backticks, even
    // after spaces, would close the block early, so a zero-width space is put after its first
    // backtick. Backticks later in a line cannot close it and stay unchanged.
    const Row rows[] = {
        {"list", CodeReplies::help(QString(), builtIns), commandList + listEnd},
        {"list for blanks", CodeReplies::help(u"   "_s, builtIns), commandList + listEnd},
        {"list with apps and own commands", CodeReplies::help(QString(), withOwn),
         commandList + u"- **Your apps** — `/gmail` `/slack`\n- **Your commands** — `/tidy`\n"_s + listEnd},
        {"model page", CodeReplies::help(u"models extra"_s, builtIns),
         u"**/model** — Choose the AI model\n- Use: `/model [name]`\n- Also: `/models`\n- Group: Essentials\n"
         "- Answered on this computer; no tokens are used."_s},
        {"compact page", CodeReplies::help(u"/compact"_s, builtIns),
         u"**/compact** — Shrink the conversation to save tokens\n- Use: `/compact [what to keep]`\n"
         "- Group: Context & Memory"_s},
        {"exit page by short name", CodeReplies::help(u"q"_s, builtIns),
         u"**/exit** — Leave Vantry Code\n- Use: `/exit`\n- Also: `/quit`, `/q`\n- Group: Essentials\n"
         "- Answered on this computer; no tokens are used."_s},
        {"mcp page", CodeReplies::help(u"MCP"_s, builtIns),
         u"**/mcp** — Connect MCP servers for more tools\n- Use: `/mcp`\n- Group: Agents & Integrations\n"
         "- Status: coming soon\n- Answered on this computer; no tokens are used."_s},
        {"unknown word", CodeReplies::help(u"xyz"_s, builtIns),
         u"There's no command called /xyz. Type /help for the list."_s},
        {"connector page", CodeReplies::help(u"gmail"_s, withOwn), u"**/gmail** — Do this with Gmail, always"_s},
        {"own command page", CodeReplies::detail(u"/tidy"_s, withOwn), u"**/tidy** — Tidy up"_s},
        {"looks list", CodeReplies::looks(CodeCommand::Ui, QString()),
         u"**Looks**\n\n"_s + looksIntro
             + u"\n\n- `/vantry` — The Vantry look: pixel logo, ● replies\n"
               "- `/claudecode` — Claude Code: ❯ prompt between lines, ⏺ replies, ⎿ results\n"
               "- `/codex` — Codex: shaded prompt at the bottom, • replies, Explored lists\n"
               "- `/agy` — Antigravity: > prompt between lines, ⎿ results, model on the right\n\n"
               "Type one in the terminal (`vantry`) to switch it there. Every command works the same in each."_s},
        {"ui Claude-Code", CodeReplies::looks(CodeCommand::Ui, u"Claude-Code"_s),
         looksIntro + u"\n\nTo use it in the terminal, run `/claudecode` there."_s},
        {"ui classic", CodeReplies::looks(CodeCommand::Ui, u"classic"_s),
         looksIntro + u"\n\nTo use it in the terminal, run `/vantry` there."_s},
        {"ui retro", CodeReplies::looks(CodeCommand::Ui, u"retro"_s), u"Looks: vantry, claudecode, codex, agy."_s},
        {"claudecode", CodeReplies::looks(CodeCommand::Claudecode, u"ignored"_s),
         looksIntro + u"\n\nTo make the terminal look like Claude Code, run `/claudecode` there."_s},
        {"codex", CodeReplies::looks(CodeCommand::Codex, QString()),
         looksIntro + u"\n\nTo make the terminal look like Codex, run `/codex` there."_s},
        {"agy", CodeReplies::looks(CodeCommand::Agy, QString()),
         looksIntro + u"\n\nTo make the terminal look like Antigravity, run `/agy` there."_s},
        {"vantry", CodeReplies::looks(CodeCommand::Vantry, QString()),
         looksIntro + u"\n\nTo go back to the Vantry look in the terminal, run `/vantry` there."_s},
        {"coming soon", CodeReplies::comingSoon(CodeCommand::Mcp),
         u"**/mcp · coming soon**\n\nConnect MCP servers for more tools.\n\nNot in this version yet. Tell us you "
         "want it: /feedback"_s},
        {"privacy", CodeReplies::privacy(u"~/.vantry/conversations"_s),
         u"**Privacy**\n\n"
         "- Your prompts, the conversation so far, VANTRY.md and any file the agent reads are sent to the Vantry "
         "server, which passes them to the AI model you chose to answer and does not keep them. A model one of your "
         "own API keys covers (Settings) is the exception: those go straight from this computer to that provider, "
         "without passing through Vantry.\n"
         "- Vantry Code and Voduzo sessions are saved only on this computer. Terminal chats stay in "
         "~/.vantry/conversations, where the terminal keeps them; carrying one on here adds to that same file.\n"
         "- Ordinary chats outside Code and Voduzo are different: while Sync chats across devices is on in "
         "Settings, their text is kept on Vantry's server so every device you sign in to shows them. Pictures and "
         "files stay on the device.\n"
         "- Your Google sign-in is kept on this computer. /logout signs you out.\n"
         "- Connected apps are reached through the server; anything that sends, changes or deletes asks you first.\n"
         "- /diagnostics, /doctor's checks of this computer, /files, /read, /search and /diff run entirely on this "
         "computer.\n\n"
         "The full policy is in the Privacy Policy on the Vantry website. Questions: "_s
             + AppInfo::supportAddress()},
        {"release notes", CodeReplies::releaseNotes(),
         u"**What's new in Vantry Code**\n\n"
         "- Every command from the Vantry terminal app now works here too, with the same names, short names and "
         "groups: /help lists them.\n"
         "- Your terminal chats are in the sidebar, marked with a terminal icon and their project folder. Open one "
         "and carry on: what you add here is written back to the terminal's file, so `/resume` there sees it.\n"
         "- /sandbox asks before each file change, or makes the agent read-only. /add-dir lets it use another "
         "folder.\n"
         "- VANTRY.md notes (/memory, /init) go with every message, as in the terminal.\n"
         "- /theme light, and /color for the command highlight.\n"
         "- The HTML mini-app of a chat is now /review-html; /review reviews your uncommitted changes, as in the "
         "terminal."_s},
        {"chrome", CodeReplies::chrome(),
         u"**/chrome · coming soon here**\n\n"
         "Letting the AI use Chrome isn't in Vantry Code yet, so nothing here can reach your browser.\n\n"
         "It already works in two other places on the same Vantry account: run `/chrome` in the Vantry terminal "
         "app (`vantry`), or open the Vantry browser extension's own panel in Chrome.\n\n"
         "Tell us you want it here: /feedback"_s},
        {"bar of a quarter", CodeReplies::bar(0.25, 10), u"███░░░░░░░"_s},
        {"bar below zero", CodeReplies::bar(-1, 10), u"░░░░░░░░░░"_s},
        {"bar above one", CodeReplies::bar(7, 10), u"██████████"_s},
        {"bar of no width", CodeReplies::bar(0.5, 0), QString()},
        {"bar of not a number", CodeReplies::bar(std::nan(""), 3), u"░░░"_s},
        {"fence of four backticks", CodeReplies::fenced(u"a\n  ````\nb"_s, u"swift"_s),
         u"```swift\na\n  `\u200B```\nb\n```"_s},
        {"fence with backticks after text", CodeReplies::fenced(u"x ``` y"_s, u"sh"_s), u"```sh\nx ``` y\n```"_s},
        {"fence of nothing", CodeReplies::fenced(QString(), u"diff"_s), u"```diff\n\n```"_s},
    };
    for (const auto &row : rows) {
        // A failure would otherwise show two long texts without saying which row they came from.
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.actual, row.expected);
    }
}

TEST(CodeRepliesTest, LookNames)
{
    // Typed names are compared after lowering the case and dropping a leading slash, spaces,
    // hyphens and underscores, so "Claude-Code" and "claude_code" both become claudecode. Short
    // and older words then map to a look: "cc" to claudecode, "classic" and "Default" to vantry,
    // "anti gravity" to agy. Unknown and empty input give no value, so a caller can tell them from
    // a real look.
    const std::pair<QString, std::optional<QString>> rows[] = {
        {u"Claude-Code"_s, u"claudecode"_s}, {u"claude_code"_s, u"claudecode"_s}, {u"/cc"_s, u"claudecode"_s},
        {u"Default"_s, u"vantry"_s},         {u"classic"_s, u"vantry"_s},         {u"anti gravity"_s, u"agy"_s},
        {u"CODEX"_s, u"codex"_s},            {u"retro"_s, std::nullopt},          {QString(), std::nullopt},
    };
    // The typed text is streamed into the failure message because these rows carry no name.
    for (const auto &[typed, look] : rows)
        EXPECT_EQ(CodeReplies::lookName(typed), look) << typed.toStdString();
}

} // namespace
