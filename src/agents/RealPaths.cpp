/*
 * Finds where an absolute path leads even when its last names do not exist yet. location() and
 * resolved() share one walk: standardize the text, climb to the nearest existing ancestor, resolve
 * that ancestor's links and append the missing names. They differ in whether a link with a missing
 * target stops the climb. isWithin() looks only at text, so both its paths must already be in the
 * same form.
 */
#include "agents/RealPaths.h"

#include "core/EscapedNames.h"
#include "platform/RealPath.h"

#include <QStringList>

#include <sys/stat.h>


using namespace Qt::StringLiterals;

namespace RealPaths {
namespace {
enum class Existence { OfEntry, OfTarget };

bool exists(const QString &path, Existence existence)
{
    struct stat info {};
    const QByteArray encoded = text::encodedName(path);
    // The system would stop reading at a NUL and look at a different path.
    if (encoded.contains('\0'))
        return false;
    return existence == Existence::OfEntry ? ::lstat(encoded.constData(), &info) == 0
                                           : ::stat(encoded.constData(), &info) == 0;
}

QString joined(const QString &existing, const QStringList &missing)
{
    if (missing.isEmpty())
        return existing;
    return (existing.endsWith(u'/') ? existing : existing + u'/') + missing.join(u'/');
}

struct Walk {
    QString existing; // empty when the top was reached without finding anything
    QStringList missing;
};

Walk walkUp(const QString &absolutePath, Existence existence)
{
    // ".." is removed before links are looked at, so /a/link/../b becomes /a/b wherever the link
    // points.
    QString current = standardized(absolutePath);
    QStringList missing;
    while (!exists(current, existence)) {
        if (current == u"/"_s)
            return {QString(), missing};
        const qsizetype slash = current.lastIndexOf(u'/');
        // Names are met from the end, so prepending restores their order: with only /a present,
        // /a/b/c gives "c", then "b, c".
        missing.prepend(current.mid(slash + 1));
        // The parent of "/x" is "/"; cutting at position 0 would leave an empty text, and the
        // climb would never reach its end.
        current = slash == 0 ? u"/"_s : current.left(slash);
    }
    return {current, missing};
}
} // namespace

QString standardized(const QString &path)
{
    const bool absolute = path.startsWith(u'/');
    QStringList parts;
    for (const QString &part : path.split(u'/', Qt::SkipEmptyParts)) {
        if (part == u"."_s)
            continue;
        if (part == u".."_s) {
            // "a/../../b" gives "../b", while "/a/../../b" gives "/b".
            if (!parts.isEmpty() && parts.constLast() != u".."_s)
                parts.removeLast();
            else if (!absolute)
                parts.append(part);
            continue;
        }
        parts.append(part);
    }
    const QString body = parts.join(u'/');
    if (absolute)
        return u'/' + body;
    return body.isEmpty() ? u"."_s : body;
}

std::optional<QString> location(const QString &absolutePath)
{
    if (!absolutePath.startsWith(u'/') || absolutePath.contains(QChar(0)))
        return std::nullopt;
    const Walk walk = walkUp(absolutePath, Existence::OfEntry);
    // lstat found the entry but stat cannot follow it: a dangling link or a loop has no real
    // location to report.
    if (walk.existing.isEmpty() || !exists(walk.existing, Existence::OfTarget))
        return std::nullopt;
    const auto real = realPathOf(walk.existing);
    if (!real)
        return std::nullopt;
    return joined(*real, walk.missing);
}

QString resolved(const QString &absolutePath)
{
    const Walk walk = walkUp(absolutePath, Existence::OfTarget);
    if (walk.existing.isEmpty())
        return joined(u"/"_s, walk.missing);
    return joined(realPathOf(walk.existing).value_or(walk.existing), walk.missing);
}

bool isWithin(const QString &path, const QString &folder)
{
    // /a/bc starts with /a/b, but the character after that prefix is "c", not a slash, so it is
    // not inside.
    return path == folder
        || (path.size() > folder.size() && path.startsWith(folder) && path.at(folder.size()) == u'/');
}

} // namespace RealPaths
