/*
 * Checks the conversion of single Markdown lines to the small HTML subset used for display. Tables
 * compare exact output for styles, links, code and escaping, and for emoji when a colour font is
 * named. Very long and deeply nested lines are checked for keeping their text, with bounds in
 * place of exact output where nesting is cut off. Colour and font are optional arguments, and
 * without them neither a link style nor a font span appears.
 */
#include "rendering/InlineMarkdown.h"

#include <QTextDocumentFragment>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(InlineMarkdown, EscapesEverythingAndDrawsOnlyInlineStyles)
{
    // The comparison is exact, so attribute order and entity spelling count. Raw HTML is escaped,
    // never passed on, and a picture shrinks to its alternative text. A link is kept for http,
    // https and mailto in either case; with another scheme or none, only its text remains. Code
    // closes on a run of backticks as long as the one that opened it: two backticks around "a ` b"
    // leave the single one inside as text.
    const struct {
        const char *name;
        QString line;
        QString html;
    } rows[] = {
        {"plain", u"plain text"_s, u"plain text"_s},
        {"escapes", u"a < b & c > d \"q\""_s, u"a &lt; b &amp; c &gt; d &quot;q&quot;"_s},
        {"raw html stays text", u"<b>bold</b> <script>x()</script>"_s,
         u"&lt;b&gt;bold&lt;/b&gt; &lt;script&gt;x()&lt;/script&gt;"_s},
        {"raw img stays text", u"<img src=\"http://x/a.png\">"_s, u"&lt;img src=&quot;http://x/a.png&quot;&gt;"_s},
        {"picture is its text", u"![cat](http://x/a.png)"_s, u"cat"_s},
        {"picture inside a link", u"[![cat](http://x/a.png)](https://e.com)"_s,
         u"<a href=\"https://e.com\">cat</a>"_s},
        {"bold and italic", u"**b** and *i* and _u_ and __w__"_s,
         u"<b>b</b> and <i>i</i> and <i>u</i> and <b>w</b>"_s},
        {"nested emphasis", u"**bold *italic* bold**"_s, u"<b>bold <i>italic</i> bold</b>"_s},
        {"bold italic", u"***both***"_s, u"<b><i>both</i></b>"_s},
        {"strike", u"~~gone~~"_s, u"<s>gone</s>"_s},
        {"inline code is literal", u"`**x** <b>`"_s, u"<code>**x** &lt;b&gt;</code>"_s},
        {"double backticks", u"``a ` b``"_s, u"<code>a ` b</code>"_s},
        {"code closes on a run of its length", u"`a``b`"_s, u"<code>a``b</code>"_s},
        {"a run of another length closes nothing", u"`a\\``"_s, u"`a\\``"_s},
        {"escaped bracket is no link", u"\\[x](https://e.com)"_s, u"[x](https://e.com)"_s},
        {"nested brackets in link text", u"[a [b] c](https://e.com)"_s, u"<a href=\"https://e.com\">a [b] c</a>"_s},
        {"link", u"[site](https://example.com/a?b=1&c=2)"_s,
         u"<a href=\"https://example.com/a?b=1&amp;c=2\">site</a>"_s},
        {"link text styled", u"[**site**](http://e.com)"_s, u"<a href=\"http://e.com\"><b>site</b></a>"_s},
        {"mail link", u"[mail](MAILTO:a@b.c)"_s, u"<a href=\"MAILTO:a@b.c\">mail</a>"_s},
        {"url holding quotes", u"[q](https://example.com/\"onmouseover=\"x)"_s,
         u"<a href=\"https://example.com/&quot;onmouseover=&quot;x\">q</a>"_s},
        {"javascript link is text", u"[click](javascript:alert(1))"_s, u"click"_s},
        {"data link is text", u"[d](data:text/html,<b>x</b>)"_s, u"d"_s},
        {"no scheme is text", u"[rel](page.html)"_s, u"rel"_s},
        {"link title dropped", u"[t](https://e.com \"T\")"_s, u"<a href=\"https://e.com\">t</a>"_s},
        {"intraword underscore", u"snake_case_name"_s, u"snake_case_name"_s},
        {"lone stars", u"2 * 3 * 4"_s, u"2 * 3 * 4"_s},
        {"escaped star", u"\\*not\\*"_s, u"*not*"_s},
        {"unclosed", u"**open"_s, u"**open"_s},
        {"unclosed code", u"`open"_s, u"`open"_s},
        {"bracket without address", u"[just brackets]"_s, u"[just brackets]"_s},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(InlineMarkdown::toHtml(row.line), row.html);
    }
}

// The lines are joined by a break inside one pre-wrap span, without which HTML would fold the two
// leading blanks. The stars opened on the first line find no partner there, so both pairs stay as
// text.
TEST(InlineMarkdown, LinesStayApartAndLinksTakeTheirColour)
{
    // Each line on its own: emphasis does not reach over a line end; leading blanks stay.
    EXPECT_EQ(InlineMarkdown::linesToHtml({u"  **a"_s, u"b**"_s}),
              u"<span style=\"white-space:pre-wrap\">  **a<br>b**</span>"_s);
    EXPECT_EQ(InlineMarkdown::toHtml(u"[x](https://e.com)"_s, QColor(0x0a, 0x84, 0xff)),
              u"<a href=\"https://e.com\" style=\"color:#0a84ff\">x</a>"_s);
}

// Lines that once took seconds or overflowed the stack: every character still shows.
TEST(InlineMarkdown, HostileLinesKeepTheirText)
{
    // Reads the HTML back through Qt's rich text parser, which drops tags and resolves entities,
    // leaving the text a reader would see.
    const auto visible = [](const QString &html) { return QTextDocumentFragment::fromHtml(html).toPlainText(); };
    // Nothing closes: the line comes back as it is.
    for (const QString &line : {u"**a _b ~~c *d "_s.repeated(8000), u"[a (b "_s.repeated(10000) + u"`x"_s,
                                u"["_s.repeated(20000) + u"deep"_s}) {
        // Only the start of the line goes into the trace, as each one is over 20,000 characters
        // long.
        SCOPED_TRACE(line.left(16).toStdString());
        // The output can equal the input because none of these lines holds a character that HTML
        // escaping would change.
        EXPECT_EQ(InlineMarkdown::toHtml(line), line);
    }
    // Deep nesting is drawn a few levels deep, and the rest as the text it is written with.
    const QString links = u"["_s.repeated(5000) + u"x"_s + u"](https://e.com)"_s.repeated(5000);
    const QString linksHtml = InlineMarkdown::toHtml(links);
    EXPECT_TRUE(visible(linksHtml).contains(u"x"_s));
    // A range and not an exact count: of 5000 nested links at least one must be drawn and at most
    // 20, so the depth limit can move within that.
    EXPECT_LE(linksHtml.count(u"<a "_s), 20);
    EXPECT_GE(linksHtml.count(u"<a "_s), 1);
    // The closers mirror the openers, so every level is properly paired and only the depth is
    // extreme.
    const QString emphasis = u"*_~~"_s.repeated(5000) + u"x"_s + u"~~_*"_s.repeated(5000);
    EXPECT_TRUE(visible(InlineMarkdown::toHtml(emphasis)).contains(u"x"_s));
    // Closers are still found across a long line.
    EXPECT_EQ(InlineMarkdown::toHtml(u"**a"_s + u" b"_s.repeated(50000) + u"**"_s),
              u"<b>a"_s + u" b"_s.repeated(50000) + u"</b>"_s);
}

TEST(InlineMarkdown, EmojiAreDrawnInTheColourFontGiven)
{
    const QString open = u"<span style=\"font-family:'Colour'\">"_s;
    // Three emoji linked by zero width joiners, which must share one span: split up, they would be
    // drawn as three separate faces.
    const QString family = u"\U0001F468\u200D\U0001F469\u200D\U0001F467"_s;
    // The heart U+2764 is text by default and gets the font only when U+FE0F follows it. That
    // selector, a joiner or a skin tone stays in the span of the emoji it belongs to, and the span
    // closes before ordinary text resumes.
    const struct {
        const char *name;
        QString line;
        QString html;
    } rows[] = {
        {"a face", u"Hi \U0001F600!"_s, u"Hi "_s + open + u"\U0001F600</span>!"_s},
        {"a heart with variation selector 16", u"\u2764\uFE0F ok"_s, open + u"\u2764\uFE0F</span> ok"_s},
        {"a heart without it stays text", u"\u2764 ok"_s, u"\u2764 ok"_s},
        {"a family of three", u"a "_s + family + u" b"_s, u"a "_s + open + family + u"</span> b"_s},
        {"a skin tone", u"\U0001F44D\U0001F3FD"_s, open + u"\U0001F44D\U0001F3FD</span>"_s},
        {"inside emphasis", u"*\U0001F600*"_s, u"<i>"_s + open + u"\U0001F600</span></i>"_s},
        {"markup beside it is still escaped", u"<\U0001F600>"_s, u"&lt;"_s + open + u"\U0001F600</span>&gt;"_s},
        {"other text is left alone", u"caf\u00e9 \u2014 \u4e2d"_s, u"caf\u00e9 \u2014 \u4e2d"_s},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // The empty second argument leaves the link colour unset, so the font is the only thing
        // that differs from the plain call below.
        EXPECT_EQ(InlineMarkdown::toHtml(row.line, {}, u"Colour"_s), row.html);
        // Without a colour font, no span.
        EXPECT_FALSE(InlineMarkdown::toHtml(row.line).contains(u"<span"_s));
    }
}
