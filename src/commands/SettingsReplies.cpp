/*
 * Turns a settings command's argument and the current value into a reply and, where something is
 * to change, the new value. Nothing is stored here: ChatViewModel passes the current setting in
 * and writes back the value it gets. The four setting functions run their argument through word()
 * first and give the empty word a meaning of its own: statusLine toggles, the others report the
 * current value. A word that isn't recognised yields no value, only a text naming the accepted
 * ones. The remaining functions build the texts for /add-dir.
 */
#include "commands/SettingsReplies.h"

#include "code/TranscriptMarkdown.h"
#include "commands/SessionReplies.h"
#include "commands/SlashCommand.h"
#include "core/RawEnum.h"

using namespace Qt::StringLiterals;

namespace SettingsReplies {
namespace {

QString terminalColours()
{
    QStringList names;
    for (const CodeAccent accent : terminalAccentNames())
        names.append(rawValue(accent));
    return names.join(u", "_s);
}

} // namespace

// Only the ends are trimmed, and a line break is not a blank: "  Dark\t" becomes "dark", while
// "dark mode" keeps its inner space.
QString word(const QString &argument)
{
    return SlashCommand::trimmedOfBlanks(argument).toLower();
}

Change<bool> statusLine(const QString &argument, bool shown)
{
    const QString typed = word(argument);
    // The toggle is the starting value and the words override it: with the line shown, an empty
    // word gives false and "Status line off.", while "on" gives true although the line is shown
    // already.
    bool next = !shown;
    if (typed == "on"_L1)
        next = true;
    else if (typed == "off"_L1)
        next = false;
    else if (!typed.isEmpty())
        return {std::nullopt, u"/statusline on or /statusline off."_s};
    return {next, next ? u"Status line on: the model and the folder now sit under the composer."_s
                       : u"Status line off."_s};
}

Change<AppAppearance> theme(const QString &argument, AppAppearance current)
{
    const QString typed = word(argument);
    if (typed.isEmpty())
        return {std::nullopt, u"Theme is "_s + rawValue(current) + u". Options: dark, light, system."_s};
    if (const std::optional<AppAppearance> chosen = fromRaw<AppAppearance>(typed)) {
        return {chosen, u"Theme is now "_s + typed
                            + (*chosen == AppAppearance::System ? u", following the desktop"_s : QString()) + u'.'};
    }
    // Reached only when fromRaw doesn't know the word. It gets a text of its own, but like any
    // other unknown word it changes nothing.
    if (typed == "mono"_L1) {
        return {std::nullopt,
                u"Mono is for the terminal, which can go without colour. Here the options are dark, light and system."_s};
    }
    return {std::nullopt, u"Theme must be dark, light or system."_s};
}

Change<CodeAccent> accent(const QString &argument, CodeAccent current)
{
    const QString typed = word(argument);
    if (typed.isEmpty()) {
        return {std::nullopt, u"Accent is "_s + rawValue(current) + u". Options: "_s + terminalColours()
                                  + u" — or purple, Vantry Code's own. /color <name>"_s};
    }
    // "default" is an alias for Purple and is not passed to fromRaw. The reply below uses the raw
    // value of the chosen accent, so it names the accent rather than the alias.
    const std::optional<CodeAccent> chosen =
        typed == "default"_L1 ? std::optional(CodeAccent::Purple) : fromRaw<CodeAccent>(typed);
    if (!chosen)
        return {std::nullopt, u"Colours: "_s + terminalColours() + u", or purple."_s};
    return {chosen, u"Accent is now "_s + rawValue(*chosen) + u'.'};
}

Change<SandboxMode> sandbox(const QString &argument, SandboxMode current)
{
    const QString typed = word(argument);
    if (typed.isEmpty()) {
        QStringList lines{u"**Sandbox**"_s, QString()};
        // The modes come from the enum, so a new one is listed without a change here. It still
        // needs a description in SessionReplies::describe, and the text for an unknown word below
        // spells the modes out by hand.
        for (const SandboxMode mode : allCases<SandboxMode>()) {
            lines.append(u"- "_s + (mode == current ? u"●"_s : u"○"_s) + u" **"_s + rawValue(mode) + u"** — "_s
                         + SessionReplies::describe(mode));
        }
        lines.append(QString());
        lines.append(u"/sandbox <mode> to change it."_s);
        return {std::nullopt, lines.join(u'\n')};
    }
    const std::optional<SandboxMode> chosen = fromRaw<SandboxMode>(typed == "readonly"_L1 ? u"read-only"_s : typed);
    if (!chosen)
        return {std::nullopt, u"Sandbox modes: ask, auto, read-only."_s};
    return {chosen, u"Sandbox: "_s + SessionReplies::describe(*chosen) + u'.'};
}

QString chooseFolderFirst()
{
    return u"Choose a Voduzo folder first, from the + menu (Voduzo folder…)."_s;
}

QString extraFoldersCleared(const QString &folder)
{
    return u"Extra folders removed. The agent uses "_s
        + (folder.isEmpty() ? u"no folder"_s : TranscriptMarkdown::abbreviatingHome(folder)) + u" only."_s;
}

QString notAFolder(const QString &typed)
{
    return typed + u" is not a folder."_s;
}

QString refused(const QString &what)
{
    return u"That would give the agent your whole "_s + what + u". Add a project folder instead."_s;
}

QString refusedSystemFolder()
{
    return u"That is one of the system's own folders, not a project. Add a project folder instead."_s;
}

QString refusedPrivateFolder()
{
    return u"That folder holds sign-ins, keys or Vantry's own data, which the agent may not read. "
           u"Add a project folder instead."_s;
}

// Expects the state after the addition: the list is made from `folder` and `extraFolders` alone,
// so `added` shows up in it only if `extraFolders` holds it already. With /p/app and the one extra
// /p/lib it has two lines, /p/app first.
QString folderAdded(const QString &added, const QString &folder, const QStringList &extraFolders, bool readOnly)
{
    QStringList lines{u"- "_s + TranscriptMarkdown::abbreviatingHome(folder)};
    for (const QString &extra : extraFolders)
        lines.append(u"- "_s + TranscriptMarkdown::abbreviatingHome(extra));
    return u"The agent can now read"_s + (readOnly ? QString() : u" and change"_s) + u" files in "_s
        + TranscriptMarkdown::abbreviatingHome(added) + u".\n\nFolders it can use:\n"_s + lines.join(u'\n')
        + u"\n\n/add-dir clear removes the extra ones."_s;
}

} // namespace SettingsReplies
