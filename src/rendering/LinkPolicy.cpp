#include "rendering/LinkPolicy.h"

#include <QDesktopServices>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace LinkPolicy {

bool opensLink(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == "http"_L1 || scheme == "https"_L1 || scheme == "mailto"_L1;
}

namespace {

// Addresses as the browser and the Markdown renderer each normalise them, made comparable.
QString comparable(const QUrl &url)
{
    QUrl adjusted = url.adjusted(QUrl::NormalizePathSegments | QUrl::StripTrailingSlash);
    if (adjusted.path().isEmpty() && !adjusted.host().isEmpty())
        adjusted.setPath(u"/"_s);
    return adjusted.toString(QUrl::PrettyDecoded);
}

// A link destination as Markdown reads it: backslash escapes and the ampersand entity undone.
QString unescaped(QStringView written)
{
    QString text;
    text.reserve(written.size());
    for (qsizetype i = 0; i < written.size(); ++i) {
        if (written[i] == u'\\' && i + 1 < written.size() && written[i + 1].isPunct())
            ++i;
        text += written[i];
    }
    return text.replace("&amp;"_L1, "&"_L1);
}

} // namespace

bool writtenIn(const QString &text, const QUrl &url)
{
    if (!opensLink(url))
        return false;
    const QString wanted = comparable(url);
    // An address runs from its scheme to a space, an angle bracket or a quote; Markdown may end
    // it earlier, before any punctuation, so each such end is tried. Escapes and encoding make a
    // written address at most a few times longer than the one it stands for.
    static const QRegularExpression start(u"(?i)(?:https?://|mailto:)"_s);
    const qsizetype longest = 4 * wanted.size() + 64;
    auto matches = start.globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        qsizetype end = match.capturedEnd();
        while (end < text.size() && end - match.capturedStart() < longest && !text[end].isSpace()
               && !u"<>\"'`"_s.contains(text[end]))
            ++end;
        const QStringView run = QStringView(text).mid(match.capturedStart(), end - match.capturedStart());
        for (qsizetype cut = run.size(); cut > match.capturedLength(); --cut) {
            if (cut < run.size() && !run[cut].isPunct() && !run[cut].isSymbol())
                continue;
            if (comparable(QUrl(unescaped(run.first(cut)))) == wanted)
                return true;
        }
    }
    return false;
}

void openLink(const QUrl &url)
{
    if (opensLink(url))
        QDesktopServices::openUrl(url);
}

} // namespace LinkPolicy
