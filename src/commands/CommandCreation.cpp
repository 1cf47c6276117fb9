/*
 * Turns a model's free-form reply into a custom command, in two halves that must agree. One writes
 * the system message, which sets the JSON field names, the size limits and the names to avoid; the
 * other reads the reply by those same field names and fills in or shortens what it can. The
 * proposed name is normalised first and then checked against the built-in names and the ones the
 * caller passes in. A reply that gives no command ends in a CreationError, whose kind tells a
 * refusal from a reply that could not be read.
 */
#include "commands/CommandCreation.h"

#include "commands/CodeCommand.h"
#include "core/Text.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace CommandCreation {

namespace {

// The name limit is the one stated in the prompt. The summary and instructions limits lie above
// the 70 and 1,500 characters asked for there, so a reply that runs slightly over is kept whole.
constexpr qsizetype nameLimit = 24;
constexpr qsizetype summaryLimit = 90;
constexpr qsizetype instructionsLimit = 2000;
constexpr qsizetype placeholderLimit = 60;

// Every command word and short name, once each, in character-code order.
QString reservedList()
{
    // A QSet has no fixed order and may differ from run to run; sorting keeps the prompt text the
    // same each time.
    QStringList names = codeCommands::reservedNames().values();
    std::sort(names.begin(), names.end());
    return names.join(u", "_s);
}

} // namespace

CreationError::CreationError(Kind kind, QString description)
    : VantryError(std::move(description))
    , m_kind(kind)
{
}

CreationError CreationError::refused(const QString &reason)
{
    // The reason is shown to the user as it stands, after a fixed lead-in.
    return CreationError(Kind::Refused, u"That command could not be made: "_s + reason);
}

CreationError CreationError::unreadable()
{
    return CreationError(Kind::Unreadable, u"The command could not be made from that reply. Try describing it again."_s);
}

QString systemPrompt(bool appleScript)
{
    // Just this sentence depends on the flag, so the reply format and the rules are the same in
    // both cases.
    const QString abilities = appleScript
        ? u"The assistant can list, read and edit files in the user's chosen project folder, run AppleScript (the user approves each script), and use apps the user has connected (Gmail, Slack, GitHub and others)."_s
        : u"The assistant can list, read and edit files in the user's chosen project folder and use apps the user has connected (Gmail, Slack, GitHub and others)."_s;
    const QStringList lines{
        u"You design slash commands for Vantry Code, a coding assistant on the computer. When a user runs a command, the assistant receives your instructions plus whatever the user typed after the command. "_s + abilities + u" It cannot run shell commands or builds directly."_s,
        u""_s,
        u"Reply with ONLY a JSON object, no prose and no code fence:"_s,
        u"{"_s,
        u"  \"name\": \"short-command-name\","_s,
        u"  \"summary\": \"One plain-English line shown in the menu, under 70 characters\","_s,
        u"  \"needs_argument\": true,"_s,
        u"  \"placeholder\": \"What to type after the command, e.g. Describe the bug…\","_s,
        u"  \"instructions\": \"Clear step-by-step instructions to the assistant for what this command does.\""_s,
        u"}"_s,
        u""_s,
        u"Rules:"_s,
        u"- name: 2 to 24 characters, lowercase letters, digits and hyphens, no slash. Do not use: "_s + reservedList() + u"."_s,
        u"- needs_argument is false only when the command makes sense on its own."_s,
        u"- instructions: written to the assistant, at most 1,500 characters, and within what it can do. Ask it to explain results in plain English."_s,
        u"- If the request is unsafe or impossible, still return a JSON object, with \"name\": \"\" and the reason in \"summary\"."_s};
    return lines.join(u'\n');
}

// Each run of other characters becomes one hyphen, and none is put at the start: "Fix  Bug!" turns
// into "fix-bug-" and then "fix-bug". Slashes are removed, not replaced, so "a/b" gives "ab". The
// result is empty when no ASCII letter or digit is left, which parse() treats as a refusal.
QString cleanName(const QString &proposed)
{
    const QString lowered = proposed.toLower().remove(u'/');
    QString name;
    // By user-perceived character, so a letter with a combining accent is one character to replace.
    for (const QString &character : text::graphemes(lowered)) {
        const QChar c = character.front();
        // The size test turns away a letter followed by a combining mark, whose first unit alone
        // would pass as plain ASCII.
        const bool asciiLetterOrDigit = character.size() == 1 && ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9'));
        if (asciiLetterOrDigit)
            name.append(c);
        else if (!name.isEmpty() && !name.endsWith(u'-'))
            name.append(u'-');
    }
    while (name.endsWith(u'-'))
        name.chop(1);
    // Cutting can leave a hyphen at the end, for example when it is the 24th character, so
    // trailing hyphens are trimmed again below.
    name.truncate(nameLimit);
    while (name.startsWith(u'-'))
        name.remove(0, 1);
    while (name.endsWith(u'-'))
        name.chop(1);
    return name;
}

CustomCommand parse(const QString &reply, const QSet<QString> &takenNames)
{
    // Taking the outermost braces lets a reply through when the model wraps the object in prose or
    // a code fence. Further braces in that prose end up in the slice and make it unreadable.
    const qsizetype open = reply.indexOf(u'{');
    const qsizetype close = reply.lastIndexOf(u'}');
    if (open < 0 || close < 0 || close <= open)
        throw CreationError::unreadable();
    const QJsonDocument document = QJsonDocument::fromJson(reply.mid(open, close - open + 1).toUtf8());
    // Failed parsing gives a null document, so this one test covers broken JSON as well as an
    // array.
    if (!document.isObject())
        throw CreationError::unreadable();
    const QJsonObject object = document.object();

    const QString summary = object.value(u"summary"_s).toString().trimmed();
    QString name = cleanName(object.value(u"name"_s).toString());
    // Tested before the instructions, because the prompt tells the model to refuse with an empty
    // name and its reason in the summary. The other order would report a refusal without
    // instructions as unreadable.
    if (name.isEmpty())
        throw CreationError::refused(summary.isEmpty() ? u"no name was given."_s : summary);
    const QString instructions = object.value(u"instructions"_s).toString().trimmed();
    if (instructions.isEmpty())
        throw CreationError::unreadable();

    const QSet<QString> &reserved = codeCommands::reservedNames();
    const auto isTaken = [&](const QString &candidate) {
        return takenNames.contains(candidate) || reserved.contains(candidate);
    };
    if (isTaken(name)) {
        int suffix = 2;
        // Counts up from 2 until a name is free: with "fix" and "fix-2" taken the result is
        // "fix-3". The suffix is added after the length cut, so it can take a name past the 24
        // characters.
        while (isTaken(name + u'-' + QString::number(suffix)))
            ++suffix;
        name += u'-' + QString::number(suffix);
    }

    const QJsonValue needs = object.value(u"needs_argument"_s);
    // A missing value, or one that isn't a JSON boolean such as the string "false", counts as
    // needing an argument.
    const bool needsArgument = needs.isBool() ? needs.toBool() : true;
    QString placeholder = object.value(u"placeholder"_s).toString();
    if (placeholder.isEmpty())
        placeholder = needsArgument ? u"Add details…"_s : u"Press return"_s;

    CustomCommand command;
    command.name = name;
    // Cut by user-perceived characters, so an emoji or accented letter at the limit is not split.
    command.summary = summary.isEmpty() ? u"Custom command"_s : text::graphemePrefix(summary, summaryLimit);
    command.instructions = text::graphemePrefix(instructions, instructionsLimit);
    command.needsArgument = needsArgument;
    command.placeholder = text::graphemePrefix(placeholder, placeholderLimit);
    return command;
}

} // namespace CommandCreation
