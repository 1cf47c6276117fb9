/*
 * Checks the commands that change a setting: status line, theme, accent and sandbox, and the texts
 * about extra folders. Each setting function takes the typed argument and the current value and
 * returns a Change, which holds the new value, if there is one, and the reply. The functions are
 * called without any stored state, so the tests show what would change and not that it has been
 * saved. The folder replies are plain texts and have a table of their own.
 */
#include "commands/SettingsReplies.h"

#include "platform/HomeFolder.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// A template because the kind of value differs per setting: bool, AppAppearance, CodeAccent or
// SandboxMode.
template <typename T>
struct ChangeRow {
    const char *name;
    SettingsReplies::Change<T> actual;
    // Empty when the argument asks a question or is not understood; the reply is then the sole
    // result. It is filled even when the setting already has that value, as in "on while on".
    std::optional<T> value;
    QString reply;
};

// Callers must name T, as in expectRows<bool>, because it cannot be deduced from a braced list.
template <typename T>
void expectRows(const QList<ChangeRow<T>> &rows)
{
    for (const ChangeRow<T> &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.actual.value, row.value);
        EXPECT_EQ(row.actual.reply.toStdString(), row.reply.toStdString());
    }
}

const QString statusLineOn = u"Status line on: the model and the folder now sit under the composer."_s;
// The six colours common to both accent replies. Purple is added separately by each reply, in
// different words, so it must stay out of this list.
const QString colours = u"cyan, green, magenta, blue, yellow, red"_s;

// A blank argument flips the current value, and a blank followed by a tab counts as blank. With a
// word the current value no longer matters. Unlike the effort command, this one also strips tabs
// around the word.
TEST(SettingsReplies, StatusLine)
{
    using SettingsReplies::statusLine;
    expectRows<bool>({
        {"toggle on", statusLine(u""_s, false), true, statusLineOn},
        {"toggle off", statusLine(u" \t"_s, true), false, u"Status line off."_s},
        {"ON", statusLine(u"ON"_s, false), true, statusLineOn},
        {"on while on", statusLine(u"on"_s, true), true, statusLineOn},
        {"off with blanks", statusLine(u"\toff  "_s, true), false, u"Status line off."_s},
        {"yes", statusLine(u"yes"_s, false), std::nullopt, u"/statusline on or /statusline off."_s},
    });
}

// The current theme matters only without a word, when the reply names it. Mono is refused like any
// unknown word but with its own explanation, and system gets a longer confirmation than dark or
// light.
TEST(SettingsReplies, Theme)
{
    using SettingsReplies::theme;
    expectRows<AppAppearance>({
        {"no word", theme(u""_s, AppAppearance::Light), std::nullopt, u"Theme is light. Options: dark, light, system."_s},
        {"system", theme(u"system"_s, AppAppearance::Dark), AppAppearance::System,
         u"Theme is now system, following the desktop."_s},
        {"Dark", theme(u"Dark"_s, AppAppearance::Light), AppAppearance::Dark, u"Theme is now dark."_s},
        {"mono", theme(u"mono"_s, AppAppearance::Dark), std::nullopt,
         u"Mono is for the terminal, which can go without colour. Here the options are dark, light and system."_s},
        {"blue", theme(u"blue"_s, AppAppearance::Dark), std::nullopt, u"Theme must be dark, light or system."_s},
    });
}

// "default" is a second word for purple, and the reply names the colour rather than the word
// typed. Case and a leading blank are ignored.
TEST(SettingsReplies, Accent)
{
    using SettingsReplies::accent;
    expectRows<CodeAccent>({
        {"no word", accent(u""_s, CodeAccent::Cyan), std::nullopt,
         u"Accent is cyan. Options: "_s + colours + u" — or purple, Vantry Code's own. /color <name>"_s},
        {"default", accent(u"default"_s, CodeAccent::Red), CodeAccent::Purple, u"Accent is now purple."_s},
        {"purple", accent(u"Purple"_s, CodeAccent::Red), CodeAccent::Purple, u"Accent is now purple."_s},
        {"green", accent(u" green"_s, CodeAccent::Purple), CodeAccent::Green, u"Accent is now green."_s},
        {"orange", accent(u"orange"_s, CodeAccent::Purple), std::nullopt, u"Colours: "_s + colours + u", or purple."_s},
    });
}

// Without a word the reply lists the modes and fills the circle of the current one. Both
// "readonly" and "read-only" are accepted, in any case, and lead to the same mode and reply.
TEST(SettingsReplies, Sandbox)
{
    using SettingsReplies::sandbox;
    expectRows<SandboxMode>({
        {"no word", sandbox(u""_s, SandboxMode::Auto), std::nullopt,
         u"**Sandbox**\n\n- ○ **ask** — asks before every file change\n"
         "- ● **auto** — applies file changes without asking\n"
         "- ○ **read-only** — read-only: never changes files\n\n/sandbox <mode> to change it."_s},
        {"readonly", sandbox(u"readonly"_s, SandboxMode::Auto), SandboxMode::ReadOnly,
         u"Sandbox: read-only: never changes files."_s},
        {"READ-ONLY", sandbox(u"READ-ONLY"_s, SandboxMode::Auto), SandboxMode::ReadOnly,
         u"Sandbox: read-only: never changes files."_s},
        {"ask", sandbox(u"ask"_s, SandboxMode::Auto), SandboxMode::Ask, u"Sandbox: asks before every file change."_s},
        {"auto", sandbox(u"auto"_s, SandboxMode::Ask), SandboxMode::Auto,
         u"Sandbox: applies file changes without asking."_s},
        {"never", sandbox(u"never"_s, SandboxMode::Auto), std::nullopt, u"Sandbox modes: ask, auto, read-only."_s},
    });
}

TEST(SettingsReplies, ExtraFolderTexts)
{
    // Taken from the same source as in the status test, because folders under it are shortened to
    // "~" while others, such as /srv/shared, are shown in full.
    const QString home = HomeFolder::real();
    // These functions return a text and no value, so ChangeRow does not fit. The folderAdded rows
    // pass the new folder, the main folder, the extra folders and the read-only flag. The list in
    // the reply starts with the main folder and keeps the order of the extras; the flag shortens
    // "read and change files" to "read files".
    const struct {
        const char *name;
        QString actual;
        QString expected;
    } rows[] = {
        {"cleared without a folder", SettingsReplies::extraFoldersCleared(QString()),
         u"Extra folders removed. The agent uses no folder only."_s},
        {"cleared", SettingsReplies::extraFoldersCleared(home + u"/code/app"_s),
         u"Extra folders removed. The agent uses ~/code/app only."_s},
        {"no folder", SettingsReplies::chooseFolderFirst(),
         u"Choose a Voduzo folder first, from the + menu (Voduzo folder…)."_s},
        {"not a folder", SettingsReplies::notAFolder(u"notes.txt"_s), u"notes.txt is not a folder."_s},
        {"disk", SettingsReplies::refused(u"disk"_s),
         u"That would give the agent your whole disk. Add a project folder instead."_s},
        {"home", SettingsReplies::refused(u"home folder"_s),
         u"That would give the agent your whole home folder. Add a project folder instead."_s},
        {"added", SettingsReplies::folderAdded(u"/srv/shared"_s, home + u"/code/app"_s, {u"/srv/shared"_s}, false),
         u"The agent can now read and change files in /srv/shared.\n\nFolders it can use:\n- ~/code/app\n"
         "- /srv/shared\n\n/add-dir clear removes the extra ones."_s},
        {"added read-only",
         SettingsReplies::folderAdded(home + u"/lib"_s, u"/srv/app"_s, {home + u"/lib"_s, u"/srv/b"_s}, true),
         u"The agent can now read files in ~/lib.\n\nFolders it can use:\n- /srv/app\n- ~/lib\n- /srv/b\n\n"
         "/add-dir clear removes the extra ones."_s},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.actual.toStdString(), row.expected.toStdString());
    }
}

} // namespace
