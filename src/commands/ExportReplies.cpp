/*
 * Builds the strings and turn lists that exporting and branching show or write. It keeps no state:
 * each function works from its arguments alone, apart from the home folder used to shorten paths.
 * A chat's messages are filtered into transcript turns, its title becomes a file name by way of
 * slug, and reasons and paths are set into fixed sentences.
 */
#include "commands/ExportReplies.h"

#include "commands/ReplyGlyphs.h"
#include "core/Text.h"
#include "core/EscapedNames.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace ExportReplies {

QList<TranscriptMarkdown::Turn> transcriptTurns(const QList<ChatMessage> &messages)
{
    QList<TranscriptMarkdown::Turn> turns;
    for (const ChatMessage &message : messages) {
        if (message.isLocal || message.content.isEmpty())
            continue;
        std::optional<QString> model;
        if (message.respondingModel)
            model = rawValue(*message.respondingModel);
        // Any role other than Assistant is written as "user".
        turns.append({message.role == MessageRole::Assistant ? u"assistant"_s : u"user"_s, message.content,
                      std::move(model)});
    }
    return turns;
}

// For example, "Fix Bug #12: it's slow today" splits into fix, bug, 12, it, s, slow and today, and
// gives "fix-bug-12-it-s-slow".
QString slug(const QString &title)
{
    QStringList pieces;
    QString piece;
    // By code point, so a letter outside the basic plane stays one letter.
    for (const char32_t point : title.toLower().toUcs4()) {
        if (QChar::isLetter(point) || QChar::isDigit(point)) {
            piece += QString::fromUcs4(&point, 1);
        } else if (!piece.isEmpty()) {
            // Taking the piece also empties it, so several separators in a row add no empty
            // pieces.
            pieces.append(std::exchange(piece, QString()));
        }
    }
    // A title ending in a letter or digit has no separator to close its last piece.
    if (!piece.isEmpty())
        pieces.append(piece);
    if (pieces.isEmpty())
        return u"chat"_s;
    return pieces.mid(0, 6).join(u'-');
}

QString defaultFileName(const QString &title, const QDateTime &now)
{
    // The local day is used, so shortly after midnight the name carries the user's date even where
    // UTC is still on the day before.
    return u"vantry-"_s + slug(title) + u'-' + now.toLocalTime().date().toString(Qt::ISODate) + u".md"_s;
}

QString branchName(const QString &argument, const QString &title)
{
    if (!argument.isEmpty())
        return text::graphemePrefix(argument, 80);
    // The length limit holds for a typed name only; a long title is kept whole.
    return title + u" (branch)"_s;
}

QString branchNote(const QString &sourceTitle, const QString &branchTitle)
{
    return u"Branched from "_s + glyphs::openQuote + sourceTitle + glyphs::closeQuote + u" into "_s
        + glyphs::openQuote + branchTitle + glyphs::closeQuote
        + u". The original is unchanged; /resume goes back to it."_s;
}

QString nothingToExport()
{
    return u"Nothing to export yet."_s;
}

QString nothingToBranch()
{
    return u"Nothing to branch yet: send a message first."_s;
}

QString nothingToBranchInTerminal()
{
    return u"Nothing to branch yet."_s;
}

QString savedTo(const QString &path)
{
    // Shortened first and escaped last, so the escaping covers the text exactly as it is shown.
    return u"Saved to "_s + text::escapedPath(TranscriptMarkdown::abbreviatingHome(path)) + u'.';
}

QString couldNotSave(const QString &reason)
{
    return u"It couldn't be saved: "_s + reason;
}

QString branchNotSaved(const QString &reason)
{
    return u"The branch couldn't be saved: "_s + reason;
}

QString folderText(const QString &voduzoFolder)
{
    return voduzoFolder.isEmpty() ? u"Vantry Code"_s : TranscriptMarkdown::abbreviatingHome(voduzoFolder);
}

} // namespace ExportReplies
