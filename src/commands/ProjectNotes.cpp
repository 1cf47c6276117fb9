/*
 * Pulls a Markdown document out of a reply: markdownFile() takes the fenced block when there is a
 * complete one and otherwise hands the whole reply to headedReply(), which accepts it only if it
 * opens with a level-one heading.
 */
#include "commands/ProjectNotes.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace ProjectNotes {

namespace {
// Spaces and tabs only: a carriage return stays part of its line.
QString trimmedBlanks(const QString &line)
{
    qsizetype start = 0;
    qsizetype end = line.size();
    while (start < end && (line[start] == u' ' || line[start] == u'\t'))
        ++start;
    while (end > start && (line[end - 1] == u' ' || line[end - 1] == u'\t'))
        --end;
    return line.mid(start, end - start);
}

std::optional<QString> headedReply(const QString &reply)
{
    const QString whole = reply.trimmed();
    if (!whole.startsWith(u"# "_s))
        return std::nullopt;
    return whole + u'\n';
}
} // namespace

std::optional<QString> markdownFile(const QString &reply)
{
    const QStringList lines = reply.split(u'\n');
    qsizetype opening = -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString word = trimmedBlanks(lines.at(i)).toLower();
        if (word == u"```markdown"_s || word == u"```md"_s) {
            opening = i;
            break;
        }
    }
    if (opening < 0)
        return headedReply(reply);
    qsizetype closing = -1;
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        if (trimmedBlanks(lines.at(i)).startsWith(u"```"_s)) {
            closing = i;
            break;
        }
    }
    // A lone opening fence is also the last fence, so closing equals opening and there is no block
    // to take.
    if (closing <= opening)
        return headedReply(reply);
    const QString file = lines.mid(opening + 1, closing - opening - 1).join(u'\n').trimmed();
    if (file.isEmpty())
        return std::nullopt;
    return file + u'\n';
}

} // namespace ProjectNotes
