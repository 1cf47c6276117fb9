/*
 * Turns command arguments into counts and requests, and turns results into the Markdown texts that
 * the chat shows. The functions keep no state and touch no files, so the callers can run the long
 * reports on a worker thread. Sizes are counted in characters and become tokens only when they are
 * written out, at four characters each. Values that do not parse fall back to a default instead of
 * failing, so each command always has something to answer.
 */
#include "commands/ContextReplies.h"

#include "code/TranscriptMarkdown.h"
#include "commands/CodeReplies.h"
#include "commands/SlashCommand.h"
#include "core/RawEnum.h"
#include "core/Text.h"

#include <QJsonObject>
#include <QLocale>

#include <algorithm>
#include <limits>

using namespace Qt::StringLiterals;

namespace ContextReplies {
namespace {

QString grouped(qint64 count)
{
    return QLocale().toString(count);
}

// Integer division rounds down: 4,003 characters give about 1,000 tokens, and fewer than 4 give 0.
QString tokens(qint64 characters)
{
    return u"~"_s + grouped(characters / 4) + u" tokens"_s;
}

qint64 characters(const QStringList &texts)
{
    qint64 total = 0;
    for (const QString &each : texts)
        total += text::graphemeCount(each);
    return total;
}

QString oneLine(QString text)
{
    // The pair must go first; replaced one by one, its two characters would leave two spaces.
    text.replace(u"\r\n"_s, u" "_s);
    text.replace(u'\r', u' ');
    text.replace(u'\n', u' ');
    text.replace(QChar::LineSeparator, u' ');
    text.replace(QChar::ParagraphSeparator, u' ');
    return text;
}

} // namespace

QString summaryPrefix()
{
    return u"Summary of our conversation so far:"_s;
}

std::optional<qint64> wholeNumber(const QString &text)
{
    // One leading sign is stepped over here, but it stays in the text that toLongLong reads.
    const qsizetype start = text.startsWith(u'+') || text.startsWith(u'-') ? 1 : 0;
    // Covers both the empty text and a sign with nothing after it.
    if (text.size() == start)
        return std::nullopt;
    // Stricter than toLongLong, which would also accept spaces around the number.
    for (qsizetype i = start; i < text.size(); ++i) {
        if (text.at(i) < u'0' || text.at(i) > u'9')
            return std::nullopt;
    }
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 10);
    // Digits alone can still exceed 64 bits; ok is false then, and the result is empty.
    return ok ? std::optional(value) : std::nullopt;
}

qint64 historyCount(const QString &argument)
{
    constexpr qint64 fallback = 20;
    const std::optional<qint64> count = wholeNumber(SlashCommand::trimmedOfBlanks(argument));
    // The upper limit is half the maximum because history doubles the count. Zero passes:
    // "/history 0" keeps no entries and gets the text for an empty conversation.
    if (!count || *count < 0 || *count > std::numeric_limits<qint64>::max() / 2)
        return fallback;
    return *count;
}

qint64 rewindCount(const QString &argument)
{
    const std::optional<qint64> count = wholeNumber(SlashCommand::trimmedOfBlanks(argument));
    // "3" gives 3, while "0", "-4" and "two" all give 1, so /rewind never asks for less than one
    // exchange.
    return count && *count >= 2 ? *count : 1;
}

QString compactInstruction(const QString &keep)
{
    QString instruction =
        u"Summarise this conversation between a user and a coding agent so the agent can carry on without the "
        "original. Keep: the goal, decisions made, files changed and why, open problems, and anything the user "
        "asked to remember. Drop pleasantries and repetition. Bullet points, plain English."_s;
    if (!keep.isEmpty())
        instruction += u" Be sure to keep: "_s + keep + u'.';
    return instruction;
}

// Every role but Assistant is sent as "user". A history of three messages makes five: the system
// instruction, the three, and the closing request, which puts a user message last for the model to
// answer.
QJsonArray compactMessages(const QString &keep, const QList<ChatMessage> &history)
{
    QJsonArray messages{QJsonObject{{u"role"_s, u"system"_s}, {u"content"_s, compactInstruction(keep)}}};
    for (const ChatMessage &message : history) {
        messages.append(QJsonObject{
            {u"role"_s, message.role == MessageRole::Assistant ? u"assistant"_s : u"user"_s},
            {u"content"_s, message.content},
        });
    }
    messages.append(QJsonObject{{u"role"_s, u"user"_s}, {u"content"_s, u"Write the summary now."_s}});
    return messages;
}

QString tooShortToCompact()
{
    return u"The conversation is still short; there is nothing worth compacting."_s;
}

QString emptySummary()
{
    return u"The model returned an empty summary; nothing was changed."_s;
}

QString compacted(qint64 exchanges, qint64 historyCharacters, qint64 summaryCharacters)
{
    // For 8,000 characters of history and a summary of 1,200, the text names about 2,000 tokens
    // and about 300.
    return u"**Compacted**\n\n"_s + QString::number(exchanges) + u" exchanges ("_s + tokens(historyCharacters)
        + u") are now one summary of about "_s + grouped(summaryCharacters / 4)
        + u" tokens. Later messages send the summary instead; this chat still shows everything. /history shows "
          "what the model now sees."_s;
}

QString context(const Context &context)
{
    // The limit holds for each file, not for their sum: files of 25,000 and 1,000 characters weigh
    // 21,000, or about 5,250 tokens.
    constexpr qint64 memoryCap = 20000;
    const qint64 instructions = text::graphemeCount(context.instructions);
    qint64 memory = 0;
    QStringList names;
    for (const CodeMemory::LabelledFile &file : context.memory) {
        memory += std::min<qint64>(text::graphemeCount(file.text), memoryCap);
        names.append(file.name);
    }
    const qint64 conversation = characters(context.conversation);
    // Added up in characters and divided only once, so the total can be higher than the sum of the
    // lines above it: three parts of 3 characters show 0 tokens each, but 9 characters show 2.
    const qint64 total = instructions + memory + conversation;

    QString folder = context.folder.isEmpty() ? u"none — the agent can't read files"_s
                                              : TranscriptMarkdown::abbreviatingHome(context.folder);
    if (context.extraFolders > 0) {
        folder += u" + "_s + grouped(context.extraFolders) + u" more folder"_s
            + (context.extraFolders == 1 ? QString() : u"s"_s);
    }
    const QString memoryText =
        names.isEmpty() ? u"none — /memory add <note>"_s : tokens(memory) + u" ("_s + names.join(u", "_s) + u')';
    const QString exchanges = grouped(context.exchanges) + u" exchange"_s
        + (context.exchanges == 1 ? QString() : u"s"_s)
        + (context.compacted ? u", after a /compact summary"_s : QString());
    // The bar is given the total as a share of 800,000 characters, which is the 200K window at
    // four characters a token: 80,000 characters make 0.1.
    return QStringList{
        u"**Context sent with each message**"_s,
        QString(),
        u"- Model: "_s + context.model.displayName(),
        u"- Folder: "_s + folder,
        u"- Instructions: "_s + tokens(instructions),
        u"- Memory: "_s + memoryText,
        u"- Conversation: "_s + tokens(conversation) + u" ("_s + exchanges + u')',
        u"- Total: "_s + tokens(total) + u" of a 200K window"_s,
        QString(),
        u'`' + CodeReplies::bar(double(total) / 800000.0, 30) + u'`',
        QString(),
        u"Files the agent reads are added as it goes. /compact shrinks the conversation."_s,
    }.join(u'\n');
}

QString history(const QString &title, const QList<HistoryEntry> &entries, qint64 count)
{
    // A count of 3 keeps up to six entries, and all of them if there are only four. Entries are
    // counted, not exchanges, so a summary takes one place. A negative count is raised to zero
    // first.
    const qint64 kept = std::min<qint64>(entries.size(), std::max<qint64>(0, count) * 2);
    if (kept == 0)
        return u"Nothing said yet in this conversation."_s;
    constexpr qsizetype shown = 280;
    QStringList lines{u"**"_s + title + u"**"_s, QString()};
    // Starts kept entries before the end, so the most recent ones are listed with the oldest of
    // them first.
    for (qsizetype i = entries.size() - kept; i < entries.size(); ++i) {
        const HistoryEntry &entry = entries.at(i);
        // Every role other than "user" and "summary", the assistant's and any terminal role alike,
        // gets the last label.
        QString label = entry.role == "user"_L1      ? u"**You**"_s
            : entry.role == "summary"_L1             ? u"**Summary**"_s
                                                     : u"**Vantry**"_s;
        // Only the time of day is shown, so entries of different days are not told apart.
        if (entry.time)
            label += u" · "_s + QLocale().toString(entry.time->toLocalTime().time(), QLocale::ShortFormat);
        lines.append(label);
        // Line breaks go before the cut: the quote mark stands only at the start, so the whole
        // entry must fit on one line.
        lines.append(u"> "_s + text::truncated(oneLine(entry.text), shown, u"…"_s));
        lines.append(QString());
    }
    return lines.join(u'\n');
}

QString rewound(qint64 removed)
{
    if (removed <= 0)
        return u"Nothing to rewind."_s;
    // One exchange is written without its number, "the last exchange"; three become "the last 3
    // exchanges".
    return u"Forgot the last "_s + (removed == 1 ? u"exchange"_s : QString::number(removed) + u" exchanges"_s)
        + u". Files are unchanged — /undo puts those back."_s;
}

QString notForgotten(const QString &error)
{
    return u"The terminal chat couldn't be changed, so nothing was forgotten: "_s + error;
}

// Reads the first word as the action when it is "global", "edit" or "add" in any case; otherwise
// the whole argument is a note for the project.
MemoryRequest memoryRequest(const QString &argument)
{
    qsizetype start = 0;
    while (start < argument.size() && argument.at(start) == u' ')
        ++start;
    // An empty argument, or one of spaces alone, gives the default request, which is Show.
    if (start == argument.size())
        return {};
    const qsizetype space = argument.indexOf(u' ', start);
    // Without a space after the word, the length of -1 takes everything up to the end and the
    // operand stays empty. "add" alone thus becomes an empty note, which memory answers with a
    // question.
    const QString word = argument.mid(start, space < 0 ? -1 : space - start).toLower();
    const QString operand = space < 0 ? QString() : SlashCommand::trimmedOfBlanks(argument.mid(space + 1));
    if (word == "global"_L1)
        return {MemoryRequest::Action::AddGlobal, operand, true};
    // Any operand except "global" is ignored, and the project file is edited.
    if (word == "edit"_L1)
        return {MemoryRequest::Action::Edit, QString(), operand.toLower() == "global"_L1};
    if (word == "add"_L1)
        return {MemoryRequest::Action::AddProject, operand, false};
    // The argument is passed on unchanged, first word included: "use tabs" is stored as "use
    // tabs", as is "add use tabs", whose first word was recognised above.
    return {MemoryRequest::Action::AddProject, argument, false};
}

QString memoryShown(const QList<CodeMemory::LabelledFile> &files, const QString &globalLabel)
{
    if (files.isEmpty()) {
        return QStringList{
            u"**Memory**"_s,
            QString(),
            u"Nothing yet. Notes here go to the agent with every message, as in the terminal."_s,
            QString(),
            u"- `/memory add <note>` — for this project (VANTRY.md in its folder)"_s,
            u"- `/memory global <note>` — for every project ("_s + globalLabel + u')',
            u"- `/memory edit` — write it in your editor"_s,
        }.join(u'\n');
    }
    QStringList blocks;
    // The cut here is only for display and is shorter than the 20,000 characters that context
    // weighs. It falls between grapheme clusters, so no visible character is split.
    for (const CodeMemory::LabelledFile &file : files)
        blocks.append(u"### "_s + file.name + u"\n\n"_s + text::graphemePrefix(file.text, 4000));
    return blocks.join(u"\n\n"_s);
}

QString rememberWhat(bool global)
{
    return global ? u"What should it remember? /memory global use tabs, not spaces"_s
                  : u"What should it remember? /memory add use tabs, not spaces"_s;
}

QString addedToGlobal(const QString &globalLabel)
{
    return u"Added to "_s + globalLabel + u", used in every project."_s;
}

QString addedToGlobalWithoutFolder(const QString &globalLabel)
{
    return u"No Voduzo folder is chosen, so this went to "_s + globalLabel + u", used in every project."_s;
}

QString addedToProject(const QString &folder)
{
    return u"Added to VANTRY.md in "_s + TranscriptMarkdown::abbreviatingHome(folder) + u'.';
}

QString openedInEditor(const QString &file)
{
    return u"Opened "_s + TranscriptMarkdown::abbreviatingHome(file)
        + u" in your editor. The agent reads it with every message once it's saved."_s;
}

QString linkedProjectFile(const QString &folder)
{
    return u"VANTRY.md in "_s + TranscriptMarkdown::abbreviatingHome(folder)
        + u" is a link to another file, so it is not opened: the agent does not read a linked VANTRY.md either. "
          "Put the file itself there to use it."_s;
}

QString noteNotSaved(const QString &error)
{
    return u"The note couldn't be saved: "_s + error;
}

QString currentName(const QString &title)
{
    return u"This conversation is “"_s + title + u"”. /rename <new title> to change it."_s;
}

QString renamed(const QString &title, bool terminalChat)
{
    // The second sentence is added only for a terminal chat, whose name is shared with the
    // terminal.
    return u"Renamed to “"_s + title + u"”."_s + (terminalChat ? u" The terminal shows the new name too."_s : QString());
}

QString renameFailed(const QString &error)
{
    return u"The terminal chat couldn't be renamed: "_s + error;
}

QString nothingToResume()
{
    return u"No saved conversations yet."_s;
}

QString nothingToRetry()
{
    return u"Nothing to retry yet."_s;
}

QString nothingToCopy()
{
    return u"No answer to copy yet."_s;
}

QString copied(qint64 characters)
{
    // The count is written with the locale's digit grouping, like the token figures above.
    return u"Copied "_s + grouped(characters) + u" characters."_s;
}

} // namespace ContextReplies
