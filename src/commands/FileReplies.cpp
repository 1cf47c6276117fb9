/*
 * Lays out the replies about project files as Markdown: a heading followed by a fenced text block,
 * or a plain sentence when there is nothing to show. Each function works on strings it is given
 * and reads no files.
 */
#include "commands/FileReplies.h"

#include "commands/CodeReplies.h"
#include "commands/ReplyGlyphs.h"

#include <QLocale>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {
QString bold(const QString &title)
{
    return u"**"_s + title + u"**\n\n"_s;
}
} // namespace

namespace FileReplies {

QString chooseFolderFirst()
{
    return u"Choose a Voduzo folder first, from the + menu (Voduzo folder"_s + glyphs::ellipsis + u")."_s;
}

QString whichFile()
{
    return u"Which file? /read Sources/main.swift"_s;
}

QString searchForWhat()
{
    return u"Search for what? /search TODO"_s;
}

QString listing(const QString &title, const QStringList &entries)
{
    return bold(title) + (entries.isEmpty() ? u"(empty)"_s : CodeReplies::fenced(entries.join(u'\n'), u"text"_s));
}

QString numbered(const QString &name, const QString &text)
{
    // A final line break yields one more, empty line: "a\n" counts as two.
    const QStringList lines = text.split(u'\n');
    const qsizetype total = lines.size();
    // Taken from the whole file's line count, so the numbers align: with 120 lines, 7 is padded to
    // three places.
    const qsizetype width = QString::number(total).size();
    QStringList shown;
    for (qsizetype i = 0; i < std::min<qsizetype>(total, lineLimit); ++i) {
        QString line = lines.at(i);
        shown.append(QString::number(i + 1).rightJustified(width, u' ') + u" \u2502 "_s
                     + line.replace(u'\t', u"    "_s));
    }
    QString reply = bold(name) + CodeReplies::fenced(shown.join(u'\n'), u"text"_s);
    if (total > lineLimit) {
        // One line past the limit reads "1 more line"; further ones get the plural.
        const qsizetype rest = total - lineLimit;
        reply += u"\n\n"_s + glyphs::ellipsis + u' ' + QLocale().toString(rest) + u" more line"_s
            + (rest == 1 ? QString() : u"s"_s);
    }
    return reply;
}

QString matches(const QString &query, const QStringList &lines)
{
    // Lines starting with "[" are shown but not counted as matches.
    const auto count = std::count_if(lines.cbegin(), lines.cend(),
                                     [](const QString &line) { return !line.startsWith(u'['); });
    const QString header = u"**"_s + glyphs::openQuote + query + glyphs::closeQuote + u"** "_s + glyphs::middleDot
        + u' ' + QString::number(count) + u" match"_s + (count == 1 ? QString() : u"es"_s);
    // Tests the lines, not the count, so bracketed lines alone still appear, under "0 matches".
    if (lines.isEmpty())
        return header + u"\n\nNothing found."_s;
    return header + u"\n\n"_s + CodeReplies::fenced(lines.join(u'\n'), u"text"_s);
}

} // namespace FileReplies
