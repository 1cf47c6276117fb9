/*
 * Decides which fences hold diagrams or runnable pages and puts the pages together. The scan asks
 * looksLikeDiagram() and then isRunnable() about a fence, gathers the fences after a page head for
 * which joinsPage() holds, and passes the run to coalesceWebBlocks(), which calls makeDocument()
 * for the page. An explicit language decides the kind by itself; the body is examined only when
 * the fence names none.
 */
#include "rendering/MarkdownPages.h"

#include "rendering/MarkdownRules.h"

#include <array>

using namespace Qt::StringLiterals;

namespace markdown {
namespace {

// Keywords are at most 15 characters and lower-casing never shortens a text, so the lower-cased
// first 32 code units decide a prefix test on the whole.
QString lowerPrefix(QStringView text)
{
    return text.first(std::min<qsizetype>(text.size(), 32)).toString().toLower();
}

// The text without leading blanks and line ends.
QStringView withoutLeadingSpace(QStringView text)
{
    qsizetype start = 0;
    while (start < text.size() && text[start].isSpace() && breaksAt(text, start + 1))
        ++start;
    return text.sliced(start);
}

bool startsLikeDocument(QStringView body)
{
    const QString head = lowerPrefix(withoutLeadingSpace(body));
    // "<html" is left open so that a tag with attributes matches too.
    return head.startsWith(u"<!doctype html") || head.startsWith(u"<html");
}

bool isPageHead(const QString &language, QStringView body)
{
    if (language.isEmpty())
        return startsLikeDocument(body);
    return language == u"html" || language == u"svg";
}

} // namespace

bool joinsPage(const QString &language)
{
    return MarkdownBlock::webLanguages().contains(language) && language != u"html" && language != u"svg";
}

bool looksLikeDiagram(QStringView language, QStringView body)
{
    // A fence marked "cpp" is no diagram even if its body starts with "graph ".
    if (!language.isEmpty())
        return MarkdownBlock::diagramLanguages().contains(language.toString().toLower());
    // The space at the end of "graph ", "flowchart " and "pie " demands a whole word, so
    // "graphics" or "piece" does not match.
    static constexpr std::array<QStringView, 10> keywords{
        u"graph ", u"flowchart ", u"sequencediagram", u"classdiagram", u"statediagram",
        u"erdiagram", u"gantt", u"pie ", u"mindmap", u"journey"};
    for (const QStringView piece : body.tokenize(u'\n', Qt::SkipEmptyParts)) {
        const QStringView line = trimmed(piece);
        if (line.isEmpty())
            continue;
        const QString start = lowerPrefix(line);
        // Returns on the first non-blank line, so a keyword further down does not count.
        return std::any_of(keywords.begin(), keywords.end(),
                           [&](QStringView keyword) { return start.startsWith(keyword); });
    }
    return false;
}

bool isRunnable(QStringView language, QStringView body)
{
    return isPageHead(language.toString().toLower(), body);
}

QList<MarkdownBlock> coalesceWebBlocks(const QList<WebFence> &fences)
{
    QList<MarkdownBlock> blocks;
    qsizetype at = 0;
    while (at < fences.size()) {
        // Taking the head advances `at` before any test, so each round uses up at least one fence.
        // The fences html, css, js, html give two App blocks; a css fence with no page head before
        // it gives a Code block.
        const WebFence &head = fences[at++];
        if (!isPageHead(head.language.toLower(), head.body)) {
            blocks.append({MarkdownBlock::Code{head.body}});
            continue;
        }
        QString css;
        QString js;
        QStringList sources{head.body};
        while (at < fences.size()) {
            const QString language = fences[at].language.toLower();
            if (!joinsPage(language))
                break;
            // The added feed keeps the last line of one body from running into the next when
            // several are merged. `sources` keeps the bodies apart and in fence order.
            const QString &body = fences[at++].body;
            (language == u"css" ? css : js) += body + u'\n';
            sources.append(body);
        }
        blocks.append({MarkdownBlock::App{makeDocument(head.body, css, js), sources.join(u"\n\n"_s)}});
    }
    return blocks;
}

QString makeDocument(const QString &html, const QString &css, const QString &js)
{
    if (html.contains(u"<html", Qt::CaseInsensitive)) {
        const QString headTag = u"<head>"_s;
        const qsizetype head = html.indexOf(headTag, 0, Qt::CaseInsensitive);
        if (head < 0)
            return html;
        // The base style goes in first, so the page's own later rules win over it at equal
        // specificity.
        return html.first(head) + headTag + MarkdownBlock::basePageStyle() + html.sliced(head + headTag.size());
    }
    QString page = u"<!doctype html>\n"
                   u"<html><head><meta charset=\"utf-8\">\n"
                   u"<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"_s
        + MarkdownBlock::basePageStyle() + u'\n';
    // Placed after the base style so that the css fences can override it.
    if (!css.isEmpty())
        page += u"<style>\n"_s + css + u"\n</style>"_s;
    page += u"\n</head>\n<body>\n"_s + html + u'\n';
    // The script follows the markup, so the elements it looks up already exist when it runs.
    if (!js.isEmpty())
        page += u"<script>\n"_s + js + u"\n</script>"_s;
    page += u"\n</body></html>"_s;
    return page;
}

} // namespace markdown
