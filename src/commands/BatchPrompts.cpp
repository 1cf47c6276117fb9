/*
 * Turns a prompts file into a list of prompts and words the batch's messages. Both readers fetch a
 * limited prefix plus the file's full size and pass them to textOf(), which decodes the bytes and
 * drops a line cut by the limit. The resulting text then goes to parse(), which splits it into
 * prompts.
 */
#include "commands/BatchPrompts.h"

#include "agents/TextFiles.h"
#include "agents/ToolError.h"
#include "code/ProjectFiles.h"
#include "core/Errors.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <cerrno>

using namespace Qt::StringLiterals;

namespace BatchPrompts {

// A size larger than the bytes given means the file was cut. The bytes "one\ntw" with size 9 give
// "one".
std::optional<QString> textOf(const QByteArray &bytes, qint64 size)
{
    std::optional<QString> text = ProjectFiles::decodeText({bytes, size});
    if (!text || size <= qint64(bytes.size()))
        return text;
    // Cut: the last line is only part of one.
    const qsizetype lastBreak = text->lastIndexOf(u'\n');
    // With no line break at all, the single line is itself partial, so nothing is kept.
    text->truncate(lastBreak < 0 ? 0 : lastBreak);
    return text;
}

QString readNamed(const QString &path, const QString &root, const QStringList &extras)
{
    const TextFiles::Prefix prefix = ProjectFiles::readBytes(path, root, extras);
    std::optional<QString> text = textOf(prefix.bytes, prefix.size);
    if (!text)
        throw ToolError::notText(path);
    return *text;
}

QString readChosen(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FileError(u"read"_s, name, errno);
    // Taken before reading, so textOf() can tell a cut file from a whole one.
    const qint64 size = file.size();
    const QByteArray bytes = file.read(readLimit);
    // A short read fails just when the file also reports an error; a file that merely shrank is
    // accepted.
    if (bytes.size() < std::min(size, readLimit) && file.error() != QFileDevice::NoError)
        throw FileError(u"read"_s, name, errno);
    std::optional<QString> text = textOf(bytes, size);
    if (!text)
        throw ToolError::notText(name);
    return *text;
}

// Trimming precedes the "#" test, so an indented "  # note" is skipped as well. The line "  fix it
// \r" becomes "fix it": the carriage return goes first, or it would stop the trimming of the blank
// before it.
QStringList parse(const QString &text)
{
    QStringList prompts;
    for (const QString &line : text.split(u'\n')) {
        qsizetype start = 0;
        qsizetype end = line.size();
        // A line may end at CRLF as well as at LF.
        if (end > 0 && line[end - 1] == u'\r')
            --end;
        while (start < end && (line[start] == u' ' || line[start] == u'\t'))
            ++start;
        while (end > start && (line[end - 1] == u' ' || line[end - 1] == u'\t'))
            --end;
        const QString prompt = line.mid(start, end - start);
        if (prompt.isEmpty() || prompt.startsWith(u'#'))
            continue;
        prompts.append(prompt);
    }
    return prompts;
}

QString panelButton()
{
    return u"Run Batch"_s;
}

QString panelMessage()
{
    return u"Choose a file of prompts: one per line. Blank lines and lines starting with # are skipped."_s;
}

QString shown(const QString &name)
{
    return u"/batch "_s + name;
}

QString noPrompts(const QString &name)
{
    return name + u" has no prompts in it."_s;
}

QString counter(qsizetype index, qsizetype count)
{
    return u"Batch "_s + QString::number(index) + u" of "_s + QString::number(count);
}

// A count of 1 gives "1 prompt."; 0 and larger counts take the plural.
QString finished(qsizetype count)
{
    return u"Batch finished: "_s + QLocale().toString(count) + u" prompt"_s + (count == 1 ? QString() : u"s"_s)
        + u'.';
}

} // namespace BatchPrompts
