#include "rendering/TextPieces.h"

#include "rendering/MarkdownRules.h"

#include <algorithm>

namespace TextPieces {

namespace {

// Where to cut `text` at most `limit` characters from `from` (its end when nearer): never between
// the two halves of a surrogate pair, and with `atBlank` just after the last blank before the
// limit, when its later half has one.
qsizetype pieceCut(QStringView text, qsizetype from, qsizetype limit, bool atBlank)
{
    const qsizetype end = from + limit;
    if (end >= text.size())
        return text.size();
    if (atBlank) {
        for (qsizetype at = end; at > from + limit / 2; --at) {
            if (text.at(at - 1).isSpace())
                return at;
        }
    }
    return text.at(end - 1).isHighSurrogate() && end - 1 > from ? end - 1 : end;
}

// Cut at line feeds into pieces of at most `maxLines` lines and `maxCharacters` characters; a
// longer line goes on in the next piece, cut after a blank with `atBlank`.
QList<QStringView> cutAtFeeds(QStringView text, qsizetype maxLines, qsizetype maxCharacters, bool atBlank)
{
    QList<QStringView> pieces;
    qsizetype from = 0;
    for (;;) {
        // Whole lines while they fit: `end` is where the last one taken ends, -1 for none.
        qsizetype end = -1;
        qsizetype lineStart = from;
        // A feed is looked for no further than a piece reaches: a search to the end of a long line
        // for each of its pieces would cost the square of its length.
        const qsizetype reach = std::min(text.size(), from + maxCharacters + 1);
        for (qsizetype count = 0; count < maxLines; ++count) {
            const qsizetype feed =
                lineStart < reach ? text.sliced(lineStart, reach - lineStart).indexOf(u'\n') : qsizetype(-1);
            if (feed < 0 && reach < text.size())
                break;
            const qsizetype lineEnd = feed < 0 ? text.size() : lineStart + feed;
            if (lineEnd - from > maxCharacters)
                break;
            end = lineEnd;
            if (feed < 0)
                break;
            lineStart = lineEnd + 1;
        }
        if (end < 0) {
            // Its first line alone is longer than a piece: cut in it, the rest goes on in the next.
            end = pieceCut(text, from, maxCharacters, atBlank);
            pieces.append(text.sliced(from, end - from));
            from = end;
            continue;
        }
        pieces.append(text.sliced(from, end - from));
        if (end == text.size())
            return pieces;
        from = end + 1;
    }
}

} // namespace

QList<QStringView> code(QStringView text)
{
    return cutAtFeeds(text, codeLines, codeCharacters, false);
}

QList<QStringView> plain(QStringView text)
{
    return cutAtFeeds(text, textLines, textCharacters, true);
}

QStringList table(const QString &text)
{
    const QList<QStringView> lines = QStringView(text).split(u'\n');
    if (lines.size() <= 2 + tableRows && text.size() <= tableCharacters)
        return {text};
    if (!markdown::isTableSeparator(lines.at(1)))
        return {text};
    const QString head = lines.at(0).toString() + u'\n' + lines.at(1).toString();
    QStringList pages;
    QString page;
    qsizetype rows = 0;
    for (qsizetype i = 2; i < lines.size(); ++i) {
        const QStringView row = lines.at(i);
        if (rows > 0 && (rows >= tableRows || page.size() + row.size() > tableCharacters)) {
            pages.append(head + page);
            page.clear();
            rows = 0;
        }
        page += u'\n';
        page += row;
        ++rows;
    }
    if (rows > 0)
        pages.append(head + page);
    return pages;
}

QList<QStringList> lines(const QStringList &lines)
{
    QList<QStringList> pieces;
    QStringList piece;
    qsizetype size = 0;
    const auto close = [&] {
        pieces.append(std::move(piece));
        piece.clear();
        size = 0;
    };
    for (const QString &line : lines) {
        if (!piece.isEmpty() && (size + line.size() > textCharacters || piece.size() >= textLines))
            close();
        qsizetype from = 0;
        while (line.size() - from > textCharacters) {
            const qsizetype end = pieceCut(line, from, textCharacters, true);
            piece.append(line.mid(from, end - from));
            close();
            from = end;
        }
        piece.append(from == 0 ? line : line.mid(from));
        size += line.size() - from;
    }
    if (!piece.isEmpty() || pieces.isEmpty())
        pieces.append(std::move(piece));
    return pieces;
}

} // namespace TextPieces
