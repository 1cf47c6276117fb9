/*
 * Turns the text of a chat reply into an ordered list of blocks and derives an id for a block from
 * its content. Scan splits the text into lines, holding a raw and a trimmed view of each at the
 * same index, then calls block() with the position it last returned until no line is left. block()
 * tests the line for each kind in a fixed order, and the handler it picks appends the block and
 * returns the first line it did not take. The views point into the caller's text, which must
 * outlive the scan, while the finished blocks own copies.
 */
#include "rendering/MarkdownBlock.h"

#include "rendering/MarkdownPages.h"
#include "rendering/MarkdownRules.h"

#include "core/Overloaded.h"

#include <span>
#include <vector>

using namespace Qt::StringLiterals;
using namespace markdown;

namespace {

// One forward pass over the lines of a reply. Each line is looked at a bounded number of times:
// as the line at the position, as a paragraph's next line, or as a table's separator.
class Scan final
{
public:
    explicit Scan(QStringView text)
    {
        // CR LF counts as a line feed; a lone CR stays in its line.
        qsizetype start = 0;
        // The loop ends on the line without a feed, so a text of n feeds gives n + 1 lines: "a\n"
        // gives "a" and an empty line, and an empty text gives one empty line.
        for (;;) {
            const qsizetype feed = text.indexOf(u'\n', start);
            qsizetype end = feed < 0 ? text.size() : feed;
            // `end > start` keeps the look-back inside this line; a feed at index 0 has no
            // character before it.
            if (feed >= 0 && end > start && text[end - 1] == u'\r')
                --end;
            m_raw.push_back(text.sliced(start, end - start));
            m_trimmed.push_back(markdown::trimmed(m_raw.back()));
            if (feed < 0)
                break;
            start = feed + 1;
        }
    }

    QList<MarkdownBlock> run()
    {
        const qsizetype count = size();
        qsizetype at = 0;
        // Each call returns an index above the one it was given, which is what ends this loop; a
        // new handler has to keep to that.
        while (at < count)
            at = block(at);
        // The list is moved out, so a Scan is good for one run.
        return std::move(m_blocks);
    }

private:
    qsizetype size() const { return qsizetype(m_raw.size()); }
    std::span<const QStringView> rawLines(qsizetype from, qsizetype to) const
    {
        return std::span<const QStringView>(m_raw).subspan(size_t(from), size_t(to - from));
    }

    // The lines joined with line feeds: one copy out of the text when no CR was dropped between them.
    QString joined(qsizetype from, qsizetype to) const
    {
        // An empty range comes from a fence with no body. When the fence opens on the last line,
        // `from` equals size() and m_raw[from] would be out of range.
        if (from >= to)
            return {};
        const QChar *first = m_raw[size_t(from)].data();
        const QStringView last = m_raw[size_t(to - 1)];
        qsizetype length = to - from - 1;
        for (qsizetype i = from; i < to; ++i)
            length += m_raw[size_t(i)].size();
        // The views all point into one text, so the distance from the first character to the end
        // of the last line equals `length` only if single feeds separate the lines. "a\nb" spans 3
        // for a length of 3 and is copied whole; "a\r\nb" spans 4 for 3 and is joined line by
        // line.
        if (last.data() + last.size() - first == length)
            return QStringView(first, length).toString();
        QString text;
        text.reserve(length);
        for (qsizetype i = from; i < to; ++i) {
            if (i > from)
                text += u'\n';
            text += m_raw[size_t(i)];
        }
        return text;
    }

    void add(MarkdownBlock::Content content) { m_blocks.append(MarkdownBlock{std::move(content)}); }

    // The block that begins at `at`; returns where the scan goes on.
    qsizetype block(qsizetype at)
    {
        const QStringView line = m_trimmed[size_t(at)];
        // The order of the tests decides lines that fit several kinds. A fence comes first, so
        // bars after its marker cannot make it a table. The table test precedes the bullet test,
        // so "- a | b" above a separator line is a table header and not a list item. What no test
        // claims is a paragraph.
        if (const auto run = fenceMarker(line))
            return fenced(at, *run);
        if (line.isEmpty())
            return at + 1;
        if (beginsTable(at))
            return table(at);
        if (const auto opening = mathOpening(line))
            return math(at, *opening);
        if (isRuleLine(line)) {
            add(MarkdownBlock::Rule{});
            return at + 1;
        }
        if (const auto heading = headingLine(line)) {
            add(MarkdownBlock::Heading{heading->level, heading->text.toString()});
            return at + 1;
        }
        if (bulletBody(line))
            return bullets(at);
        if (numberedBody(line))
            return numbered(at);
        return paragraph(at);
    }

    bool beginsTable(qsizetype at) const
    {
        // The header needs one bar and the separator needs none, so "a | b" above "---" begins a
        // table. The bound on `at + 1` comes first because the last line has no separator after
        // it.
        return at + 1 < size() && indexOfCharacter(m_raw[size_t(at)], u'|') >= 0
            && isTableSeparator(m_raw[size_t(at + 1)]);
    }

    struct Body
    {
        QString text;
        qsizetype next = 0; // the line after the closing line
    };
    Body fenceBody(qsizetype opening, QStringView run) const
    {
        qsizetype close = opening + 1;
        while (close < size() && !closesFence(m_trimmed[size_t(close)], run))
            ++close;
        return {joined(opening + 1, close), std::min(close + 1, size())};
    }

    qsizetype fenced(qsizetype at, QStringView run)
    {
        // Everything after the marker counts as the language, so "```html demo" has the language
        // "html demo", which is in neither language set.
        const QStringView language = trimmed(m_trimmed[size_t(at)].sliced(run.size()));
        Body body = fenceBody(at, run);
        if (looksLikeDiagram(language, body.text)) {
            add(MarkdownBlock::Diagram{std::move(body.text)});
            return body.next;
        }
        if (!isRunnable(language, body.text)) {
            add(MarkdownBlock::Code{std::move(body.text)});
            return body.next;
        }
        return webRun(WebFence{language.toString(), std::move(body.text)}, body.next);
    }

    // A page fence and the css and js fences after it, blank lines between them passed over.
    qsizetype webRun(WebFence head, qsizetype next)
    {
        QList<WebFence> fences{std::move(head)};
        for (;;) {
            // Blank lines passed over here stay consumed even if no joining fence follows; block()
            // would have skipped them anyway.
            while (next < size() && m_trimmed[size_t(next)].isEmpty())
                ++next;
            if (next >= size())
                break;
            const auto run = fenceMarker(m_trimmed[size_t(next)]);
            if (!run)
                break;
            const QString language = trimmed(m_trimmed[size_t(next)].sliced(run->size())).toString().toLower();
            // `next` still points at the opening line of a fence that does not join, so block()
            // reads it afresh. A second html fence thus starts a page of its own.
            if (!joinsPage(language))
                break;
            Body body = fenceBody(next, *run);
            fences.append(WebFence{language, std::move(body.text)});
            next = body.next;
        }
        // The first fence is a page head and the others all join it, so exactly one App block
        // comes back.
        m_blocks.append(coalesceWebBlocks(fences));
        return next;
    }

    qsizetype table(qsizetype at)
    {
        // The header and separator were checked by beginsTable(). Rows go on while a line has a
        // bar, so a blank line ends the table, as does a fence opening whose info text contains a
        // bar.
        qsizetype end = at + 2;
        while (end < size() && indexOfCharacter(m_raw[size_t(end)], u'|') >= 0
               && !fenceMarker(m_trimmed[size_t(end)]))
            ++end;
        add(MarkdownBlock::Rich{joined(at, end)});
        return end;
    }

    qsizetype math(qsizetype at, const MathOpening &opening)
    {
        const QString closing = opening.closingToken();
        // The search starts after the opening token; otherwise the "$$" that opens a block would
        // be found as its own closing.
        const QStringView rest = m_trimmed[size_t(at)].sliced(opening.text.size());
        qsizetype end = at + 1;
        if (!containsText(rest, closing)) {
            while (end < size() && !containsText(m_raw[size_t(end)], closing))
                ++end;
            // `end` is the index of the closing line here, and one more takes that line in. For
            // unclosed math it is already size() and stays there.
            end = std::min(end + 1, size());
        }
        add(MarkdownBlock::Rich{joined(at, end)});
        return end;
    }

    qsizetype bullets(qsizetype at)
    {
        QStringList items;
        for (; at < size(); ++at) {
            // Items are read from trimmed lines, so indented items join the same flat list. A
            // blank line has no body and ends it.
            const auto item = bulletBody(m_trimmed[size_t(at)]);
            if (!item)
                break;
            items.append(item->toString());
        }
        add(MarkdownBlock::Bullets{std::move(items)});
        return at;
    }

    qsizetype numbered(qsizetype at)
    {
        QList<MarkdownBlock::NumberedItem> items;
        for (; at < size(); ++at) {
            const auto item = numberedBody(m_trimmed[size_t(at)]);
            if (!item)
                break;
            // Only the digits are kept from the line's own marker, so "3) x" gets the marker "3.".
            items.append({item->number.toString() + u'.', item->text.toString()});
        }
        add(MarkdownBlock::Numbered{std::move(items)});
        return at;
    }

    bool continuesParagraph(qsizetype at) const
    {
        const QStringView line = m_trimmed[size_t(at)];
        // The table test looks one line ahead, which stops a paragraph just before a table's
        // header row.
        return isPlainLine(line) && !beginsTable(at) && !mathOpening(line);
    }

    qsizetype paragraph(qsizetype at)
    {
        qsizetype end = at + 1;
        while (end < size() && continuesParagraph(end))
            ++end;
        const auto lines = rawLines(at, end);
        const auto holdsInlineMath = [](QStringView line) {
            return containsText(line, u"\\(") || containsText(line, u"$");
        };
        // Layout is judged on the raw lines, since trimming would remove the indentation it
        // depends on. A single line with "$" or "\(" keeps the whole run a paragraph, whose texts
        // can still carry inline math.
        if (isPreformatted(lines) && std::none_of(lines.begin(), lines.end(), holdsInlineMath)) {
            add(MarkdownBlock::Code{dedent(lines)});
            return end;
        }
        QStringList texts;
        texts.reserve(qsizetype(lines.size()));
        for (const QStringView line : lines)
            texts.append(line.toString());
        add(MarkdownBlock::Paragraph{std::move(texts)});
        return end;
    }

    std::vector<QStringView> m_raw;
    std::vector<QStringView> m_trimmed;
    QList<MarkdownBlock> m_blocks;
};

} // namespace

QList<MarkdownBlock> MarkdownBlock::parse(QStringView text)
{
    return Scan(text).run();
}

QString MarkdownBlock::id() const
{
    // The prefix tells apart blocks of different kinds with the same text: a level 2 heading
    // "Intro" gives "h2:Intro" and a paragraph "p:Intro".
    return std::visit(
        Overloaded{
            [](const Heading &b) { return u'h' + QString::number(b.level) + u':' + b.text; },
            [](const Paragraph &b) { return u"p:"_s + b.lines.join(u'\n'); },
            [](const Rich &b) { return u"r:"_s + b.text; },
            [](const Code &b) { return u"c:"_s + b.text; },
            [](const Diagram &b) { return u"d:"_s + b.text; },
            [](const App &b) { return u"a:"_s + b.source; },
            [](const Bullets &b) { return u"b:"_s + b.items.join(u'|'); },
            [](const Numbered &b) {
                QStringList texts;
                for (const NumberedItem &item : b.items)
                    texts.append(item.text);
                return u"n:"_s + texts.join(u'|');
            },
            [](const Rule &) { return u"rule"_s; },
        },
        content);
}

const QSet<QString> &MarkdownBlock::diagramLanguages()
{
    // Built on the first call and kept for the rest of the program, so the returned reference
    // stays valid. Lookups are case-sensitive, so callers lower-case the language first.
    static const QSet<QString> languages{
        u"mermaid"_s,  u"graph"_s,     u"flowchart"_s, u"sequencediagram"_s, u"classdiagram"_s, u"statediagram"_s,
        u"erdiagram"_s, u"gantt"_s,    u"pie"_s,       u"journey"_s,         u"mindmap"_s};
    return languages;
}

const QSet<QString> &MarkdownBlock::webLanguages()
{
    static const QSet<QString> languages{u"html"_s, u"css"_s, u"js"_s, u"javascript"_s, u"svg"_s};
    return languages;
}

const QString &MarkdownBlock::basePageStyle()
{
    static const QString style = u"<style>\n"
                                 u"  :root { color-scheme: dark; }\n"
                                 u"  html, body { margin:0; padding:0; background:#0d0d0f; color:#f5f5f7;\n"
                                 u"               font-family:-apple-system, system-ui, sans-serif; }\n"
                                 u"  body { padding:14px; }\n"
                                 u"</style>"_s;
    return style;
}
