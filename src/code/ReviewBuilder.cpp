/*
 * Prepares the text for a review of a chat and takes the resulting HTML page out of a reply.
 * transcript renders the messages from the newest back until a size limit, and changes lists the
 * finished tasks with line counts and diffs from LineDiff under one shared budget. extractHTML
 * works on the reply alone, taking a fenced block first and a bare page otherwise. Sizes are
 * counted in grapheme clusters, so cuts do not split a visible character.
 */
#include "code/ReviewBuilder.h"

#include "code/LineDiff.h"
#include "core/Text.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace ReviewBuilder {
namespace {
const QString openingFence = u"```html"_s;
const QString closingFence = u"```"_s;
constexpr qsizetype messageLimit = 2'000;
constexpr qsizetype transcriptLimit = 40'000;
// Shared by all files of all tasks, while the next limit keeps one large file from using it up
// alone.
constexpr qsizetype diffBudget = 30'000;
constexpr qsizetype diffLimitPerFile = 3'000;

QString withoutHtmlApps(QString content)
{
    // Searching from the start again is fine because the replacement contains no fence, so each
    // round leaves one block fewer.
    for (qsizetype start = content.indexOf(openingFence, 0, Qt::CaseInsensitive); start >= 0;
         start = content.indexOf(openingFence, 0, Qt::CaseInsensitive)) {
        const qsizetype close = content.indexOf(closingFence, start + openingFence.size());
        // A block that was never closed runs to the end of the message.
        const qsizetype end = close >= 0 ? close + closingFence.size() : content.size();
        content.replace(start, end - start, u"[an HTML app]"_s);
    }
    return content;
}

QString lineOf(const ChatMessage &message)
{
    QString content = withoutHtmlApps(message.content);
    // Measured after the HTML blocks are replaced, so a long app does not push out the words
    // around it. The notes on media are added after the cut and so survive it.
    if (text::graphemeCount(content) > messageLimit)
        content = text::graphemePrefix(content, messageLimit) + u" […]"_s;
    if (message.videoFilename)
        content += u" [a video]"_s;
    if (message.imageFilename)
        content += u" [an image]"_s;
    if (!message.attachments.isEmpty())
        content += u" ["_s + QString::number(message.attachments.size()) + u" photo(s) attached]"_s;
    QString label = message.role == MessageRole::User ? u"USER"_s : u"AI"_s;
    if (message.role == MessageRole::Assistant && message.respondingModel)
        label += u" ("_s + message.respondingModel->displayName() + u')';
    return label + u": "_s + content;
}

// The locale's long date without its weekday and with short month names: "Dec 14, 2026".
QString mediumDateFormat(const QLocale &locale)
{
    QString format = locale.dateFormat(QLocale::LongFormat);
    static const QRegularExpression weekday(u"d{4}[,.]?\\s*"_s);
    // The US English format "dddd, MMMM d, yyyy" loses "dddd, " here and becomes "MMM d, yyyy"
    // below.
    format.remove(weekday);
    format.replace(u"MMMM"_s, u"MMM"_s);
    return format.trimmed();
}

// The path below the folder, or the path as stored when it lies elsewhere.
QString shownPath(const QString &path, const QString &folder)
{
    if (folder.isEmpty())
        return path;
    // canonicalFilePath is empty when the folder does not exist; the cleaned path then stands in,
    // so stored paths can still be shortened.
    const QString real = QFileInfo(folder).canonicalFilePath();
    const QString base = real.isEmpty() ? QDir::cleanPath(folder) : real;
    const QString prefix = base.endsWith(u'/') ? base : base + u'/';
    return path.startsWith(prefix) ? path.mid(prefix.size()) : path;
}
} // namespace

QString transcript(const QList<ChatMessage> &messages)
{
    QStringList collected;
    qsizetype total = 0;
    // Goes from newest to oldest, so that the limit drops the oldest messages.
    for (auto message = messages.crbegin(); message != messages.crend(); ++message) {
        const QString line = lineOf(*message);
        const qsizetype length = text::graphemeCount(line);
        // The first message that does not fit ends the collection, even if an older, shorter one
        // would fit; the transcript thus has no gaps in the middle.
        if (total + length > transcriptLimit) {
            collected.append(u"[earlier messages left out]"_s);
            break;
        }
        total += length;
        collected.append(line);
    }
    // Restores the order of the chat, which also moves the note on left-out messages to the top.
    std::reverse(collected.begin(), collected.end());
    return collected.join(u"\n\n"_s);
}

QString formatDate(const QDateTime &date)
{
    const QLocale locale;
    const QDateTime local = date.toLocalTime();
    return locale.toString(local.date(), mediumDateFormat(locale)) + u", "_s
        + locale.toString(local.time(), QLocale::ShortFormat);
}

QString changes(const QList<TaskCheckpoint> &checkpoints, const QString &folder)
{
    QStringList entries;
    qsizetype budget = diffBudget;
    int number = 0;
    // Unfinished tasks are passed over before the number goes up, so the shown numbers have no
    // gaps.
    for (const TaskCheckpoint &checkpoint : checkpoints) {
        if (!checkpoint.isFinished)
            continue;
        QString task = u"TASK "_s + QString::number(++number) + u": “"_s + checkpoint.title + u"” — "_s
            + formatDate(checkpoint.date);
        if (checkpoint.undoneAt)
            task += u" — UNDONE with /undo on "_s + formatDate(*checkpoint.undoneAt);
        entries.append(task);
        for (const auto &file : checkpoint.files) {
            // Counted from the full texts, so the totals hold even when the diff is cut or left
            // out.
            const LineChanges counts = LineDiff::changes(file.before, file.after);
            entries.append(u"  FILE "_s + shownPath(file.path, folder) + u" (+"_s
                           + QString::number(counts.insertedCount()) + u" −"_s
                           + QString::number(counts.removedCount()) + u')');
            // The budget can fall below zero, because render finishes the line that passes its
            // limit and adds a note. Later files still get their heading and counts.
            if (budget <= 0) {
                entries.append(u"    (diff left out: too many changes to include)"_s);
                continue;
            }
            const QString rendered =
                LineDiff::render(file.before, file.after, 2, std::min(budget, diffLimitPerFile));
            budget -= text::graphemeCount(rendered);
            QStringList pieces = rendered.split(u'\n');
            for (QString &piece : pieces)
                piece.prepend(u"    "_s);
            entries.append(pieces.join(u'\n'));
        }
        for (const QString &note : checkpoint.irreversible)
            entries.append(u"  CANNOT BE UNDONE: "_s + note);
    }
    return number == 0 ? u"No files were changed in this chat."_s : entries.join(u'\n');
}

std::optional<QString> extractHTML(const QString &reply)
{
    const qsizetype fence = reply.indexOf(openingFence, 0, Qt::CaseInsensitive);
    if (fence >= 0) {
        QString body = reply.mid(fence + openingFence.size());
        const qsizetype close = body.indexOf(closingFence);
        if (close >= 0)
            body.truncate(close);
        body = body.trimmed();
        // An empty fenced block gives none; the rest of the reply is not searched for a bare page.
        return body.isEmpty() ? std::nullopt : std::optional(body);
    }
    // The doctype is looked for first so that it stays part of the page; "<html" serves pages
    // without one.
    qsizetype start = reply.indexOf(u"<!doctype"_s, 0, Qt::CaseInsensitive);
    if (start < 0)
        start = reply.indexOf(u"<html"_s, 0, Qt::CaseInsensitive);
    if (start < 0)
        return std::nullopt;
    const qsizetype closing = reply.lastIndexOf(u"</html>"_s, -1, Qt::CaseInsensitive);
    // 7 is the length of "</html>". The last closing tag is used, so one quoted inside the page
    // does not cut it short, and a page without any runs to the end of the reply.
    qsizetype end = closing >= 0 ? closing + 7 : reply.size();
    // A stray closing tag before the page's start ends nothing: the page runs to the end.
    if (end < start)
        end = reply.size();
    return reply.mid(start, end - start);
}

} // namespace ReviewBuilder
