/*
 * Turns an id into a request path, or a sign-in address into a URL, and gives nothing when the
 * input does not fit. Neither function keeps state, and callers must handle the empty result.
 */
#include "team/WorkspaceRules.h"

using namespace Qt::StringLiterals;

namespace WorkspaceRules {

std::optional<QString> segmentPath(QStringView prefix, const QString &id, QStringView suffix)
{
    // Encoding leaves dots as they are, so "." and ".." would be resolved as steps in the path. A
    // slash is encoded: "a/b" becomes "a%2Fb" and stays one segment.
    if (id.isEmpty() || id == u"."_s || id == u".."_s)
        return std::nullopt;
    return prefix.toString() + QString::fromLatin1(QUrl::toPercentEncoding(id)) + suffix.toString();
}

std::optional<QUrl> mcpSignInPage(const QString &address, const QString &host)
{
    // QUrl lower-cases the scheme and host and may tidy the path; the checks read the text itself.
    constexpr QStringView scheme = u"https://";
    if (!address.startsWith(scheme) || host.isEmpty())
        return std::nullopt;
    const QStringView rest = QStringView(address).mid(scheme.size());
    const qsizetype authorityEnd = [&rest] {
        for (qsizetype i = 0; i < rest.size(); ++i) {
            if (rest[i] == u'/' || rest[i] == u'?' || rest[i] == u'#')
                return i;
        }
        return rest.size();
    }();
    const QStringView authority = rest.left(authorityEnd);
    // Without an "@", lastIndexOf gives -1 and the whole authority is kept. For "h:8443" the colon
    // is at 1, the port is "8443" and "h" is left to compare.
    QStringView hostAndPort = authority.mid(authority.lastIndexOf(u'@') + 1);
    if (const qsizetype colon = hostAndPort.lastIndexOf(u':'); colon >= 0) {
        const QStringView port = hostAndPort.mid(colon + 1);
        if (!std::all_of(port.begin(), port.end(), [](QChar c) { return c.isDigit(); }))
            return std::nullopt;
        hostAndPort = hostAndPort.left(colon);
    }
    if (hostAndPort != host)
        return std::nullopt;
    const QStringView afterAuthority = rest.mid(authorityEnd);
    // Only "?" ends the path here, so a "#" directly after the path stays in it and the comparison
    // fails.
    qsizetype pathEnd = afterAuthority.indexOf(u'?');
    if (pathEnd < 0)
        pathEnd = afterAuthority.size();
    if (afterAuthority.left(pathEnd) != mcpSignInPath)
        return std::nullopt;
    // What opens is what was checked: the parsed address must agree on every part.
    const QUrl url(address, QUrl::StrictMode);
    // The parsed host is in lower case, so a `host` holding capitals gets past the text check but
    // is refused here.
    if (!url.isValid() || url.scheme() != u"https"_s || url.host() != host || url.path() != mcpSignInPath)
        return std::nullopt;
    return url;
}

} // namespace WorkspaceRules
