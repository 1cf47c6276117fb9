/*
 * Checks how MarkdownBlock::parse cuts a text into blocks, and that basePageStyle and id give
 * fixed strings. A table pairs the lines of a text with the blocks expected from it, and one
 * parameterised test parses each row with both kinds of line end. Small builders make the expected
 * blocks, and fragmentPage rebuilds the web page expected around an HTML fragment. The tests after
 * the table cover line ends a row cannot carry, pages spelled out in full, and block identities.
 * The strings and the table are filled at start-up in the order they are written, so each must
 * stay below what it uses.
 */
#include "rendering/MarkdownBlock.h"

#include <gtest/gtest.h>

#include <ostream>

using B = MarkdownBlock;

// Readable failures: each block as its kind and its texts, escaped.
void PrintTo(const MarkdownBlock &block, std::ostream *os)
{
    // Makes line ends visible, so that a stray carriage return shows in a failure message instead
    // of moving the terminal's cursor.
    const auto quoted = [](const QString &text) {
        QString escaped = text;
        // Backslashes are doubled first. Done last, this would also double the ones added for line
        // ends, and a real line feed would look the same as a typed backslash and n.
        escaped.replace(u'\\', QStringLiteral("\\\\"))
            .replace(u'\n', QStringLiteral("\\n"))
            .replace(u'\r', QStringLiteral("\\r"));
        // The text leaves as UTF-8, so box drawing and non-ASCII numerals stay readable in the
        // message.
        return "\"" + escaped.toStdString() + "\"";
    };
    // Quoting each item keeps an empty list, [], apart from a list of one empty line, [""].
    const auto list = [&](const QStringList &items) {
        std::string out = "[";
        // The string starts as "[", of size 1, so the first item gets no comma before it: a and b
        // give ["a", "b"].
        for (const QString &item : items)
            out += (out.size() > 1 ? ", " : "") + quoted(item);
        return out + "]";
    };
    // The generic lambda is compiled once for each kind the variant can hold. The last branch
    // takes whatever has no branch of its own, so a kind added to the variant prints as "rule"
    // until it gets one here.
    std::visit(
        [&](const auto &b) {
            using T = std::decay_t<decltype(b)>;
            // The choice has to be made at compile time: the kinds have different members, and a
            // plain if would have to compile b.level for a paragraph too.
            if constexpr (std::is_same_v<T, B::Heading>)
                *os << "heading" << b.level << " " << quoted(b.text);
            else if constexpr (std::is_same_v<T, B::Paragraph>)
                *os << "paragraph " << list(b.lines);
            else if constexpr (std::is_same_v<T, B::Rich>)
                *os << "rich " << quoted(b.text);
            else if constexpr (std::is_same_v<T, B::Code>)
                *os << "code " << quoted(b.text);
            else if constexpr (std::is_same_v<T, B::Diagram>)
                *os << "diagram " << quoted(b.text);
            else if constexpr (std::is_same_v<T, B::App>)
                *os << "app html=" << quoted(b.html) << " source=" << quoted(b.source);
            else if constexpr (std::is_same_v<T, B::Bullets>)
                *os << "bullets " << list(b.items);
            else if constexpr (std::is_same_v<T, B::Numbered>) {
                *os << "numbered [";
                // Marker and text are printed as a pair, since two lists can differ in their
                // markers alone.
                for (const auto &item : b.items)
                    *os << "(" << quoted(item.marker) << ", " << quoted(item.text) << ")";
                *os << "]";
            } else
                *os << "rule";
        },
        block.content);
}

namespace {

// The level is the number of hashes, 1 to 6 in the table's rows; seven hashes are expected as a
// paragraph.
B heading(int level, const QString &text) { return {B::Heading{level, text}}; }
// Lines stay a list and keep their leading and trailing blanks, as the row
// ParagraphKeepsLeadingBlanks expects.
B paragraph(const QStringList &lines) { return {B::Paragraph{lines}}; }
// Rich holds one string where Paragraph holds a list, so the lines are joined here and rows can
// write both the same way. Delimiters such as $$ belong to the text.
B rich(const QStringList &lines) { return {B::Rich{lines.join(u'\n')}}; }
// The text is what stands between the fences, without the line feed before the closing one: "```",
// "x", "```" gives "x".
B code(const QString &text) { return {B::Code{text}}; }
B diagram(const QString &text) { return {B::Diagram{text}}; }
// Items carry no depth and no marker: a nested bullet is expected as one more item, and "-", "*"
// and "+" share a list.
B bullets(const QStringList &items) { return {B::Bullets{items}}; }
// Markers are given in the form the block holds, which ends in a full stop whatever the text had:
// "2) two" is expected as {"2.", "two"}.
B numbered(const QList<B::NumberedItem> &items) { return {B::Numbered{items}}; }
// A rule holds nothing, so "---" and "***" give equal blocks.
B rule() { return {B::Rule{}}; }

// A second copy of what basePageStyle returns, compared with it in the test BasePageStyle. The
// expected pages are built from this copy, so a change to the style has to be made here as well.
// It must stay above fragmentHead, which reads it at start-up.
const QString style = QStringLiteral(
    "<style>\n"
    "  :root { color-scheme: dark; }\n"
    "  html, body { margin:0; padding:0; background:#0d0d0f; color:#f5f5f7;\n"
    "               font-family:-apple-system, system-ui, sans-serif; }\n"
    "  body { padding:14px; }\n"
    "</style>");

// Everything a page built around a fragment holds before its own style.
const QString fragmentHead = "<!doctype html>\n<html><head><meta charset=\"utf-8\">\n"
                             "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
    + style + "\n";

// Builds the page expected around a fragment. Text from a css or js fence is passed with a line
// feed at its end, as in the row HtmlCssJsMakeOnePage, while the html is passed without one.
QString fragmentPage(const QString &html, const QString &css = {}, const QString &js = {})
{
    QString page = fragmentHead;
    // Without css there is no second style element at all, not an empty one.
    if (!css.isEmpty())
        page += "<style>\n" + css + "\n</style>";
    // The leading line feed ends the line of a css style element. Without css it follows the one
    // that ends fragmentHead, which leaves an empty line before </head>.
    page += "\n</head>\n<body>\n" + html + "\n";
    // A script stands after the html, inside the body. Without one, the feed after the html and
    // the feed before </body> meet: fragmentPage("a") ends in "a", an empty line, then
    // "</body></html>".
    if (!js.isEmpty())
        page += "<script>\n" + js + "\n</script>";
    return page + "\n</body></html>";
}

// The first text is the finished page, the second the fences' own text as written. They are equal
// only when a whole document is taken over unchanged.
B app(const QString &html, const QString &source) { return {B::App{html, source}}; }

// One row of the table: a text and the blocks it must give.
struct Case
{
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // ASCII letters, digits and underscores.
    const char *name;
    // Lines without their ends, which the test adds. A final "" therefore stands for a text that
    // ends in a line feed.
    QStringList lines;
    // The whole result in order; an empty list means that the text gives no block.
    QList<B> blocks;
};

// GoogleTest finds this by the namespace of its argument, so it has to stay in the unnamed
// namespace together with Case. It shortens a row to its name in messages.
void PrintTo(const Case &row, std::ostream *os)
{
    *os << row.name;
}

// A combining acute accent, appended in rows to the character it changes. "```" with it leaves
// only two plain backticks, one too few for a fence, so the line is expected as text.
const QString acute = QStringLiteral("\u0301");
// 33,334 cells of three characters and a closing bar: a valid separator line of 100,003
// characters.
const QString longSeparator = QString(QStringLiteral("|--")).repeated(33'334) + "|";
// The same line with one x after it, 100,004 characters long. Only the last character spoils it,
// so it cannot be refused from its beginning.
const QString longAlmostSeparator = QString(QStringLiteral("|--")).repeated(33'334) + "|x";

// Many rows come in pairs that fix a border between two readings. "---" under "Text" is a rule,
// but under "a | b" it is a table's separator, because the line above has a bar. A separator cell
// needs two hyphens, so "--" passes and ":-:" does not. A closing fence needs the opening
// character, at least as many of them and no text after: "~~~" leaves "~~~~" open and becomes part
// of the code. When changing one row, look at its neighbours too.
const Case cases[] = {
    // Lines and blanks
    {"Empty", {""}, {}},
    {"BlankLinesOnly", {" ", "\t", "\u3000", ""}, {}},
    {"LinesJoinParagraph", {"Hello", "world"}, {paragraph({"Hello", "world"})}},
    {"BlankLineSplitsParagraphs", {"Hello", "", "world"}, {paragraph({"Hello"}), paragraph({"world"})}},
    {"ParagraphKeepsLeadingBlanks", {"  Hello", "\tworld  "}, {paragraph({"  Hello", "\tworld  "})}},
    {"LoneCarriageReturnStaysInLine", {"a\rb"}, {paragraph({"a\rb"})}},
    {"ParagraphEndsAtEveryOtherBlock",
     {"Intro", "## Next", "Body", "- a", "After", "```", "x", "```", "Tail", "$$x$$"},
     {paragraph({"Intro"}), heading(2, "Next"), paragraph({"Body"}), bullets({"a"}), paragraph({"After"}),
      code("x"), paragraph({"Tail"}), rich({"$$x$$"})}},

    // Headings and rules
    {"HeadingNeedsNoBlank", {"#Title"}, {heading(1, "Title")}},
    {"HeadingKeepsClosingHashes", {"### Notes ###"}, {heading(3, "Notes ###")}},
    {"SevenHashesIsText", {"####### seven"}, {paragraph({"####### seven"})}},
    {"LoneHashIsText", {"#"}, {paragraph({"#"})}},
    {"IncludeLineIsHeading", {"#include <stdio.h>"}, {heading(1, "include <stdio.h>")}},
    {"IdeographicSpaceIsTrimmed", {"\u3000##\u00A0Title\u2003"}, {heading(2, "Title")}},
    {"Rules", {"---", "***", "___", "-*_"}, {rule(), rule(), rule(), rule()}},
    {"TwoHyphensIsText", {"--"}, {paragraph({"--"})}},
    {"SpacedHyphensIsBullet", {"- - -"}, {bullets({"- -"})}},

    // Lists
    {"MixedBullets", {"- a", "* b", "+ c"}, {bullets({"a", "b", "c"})}},
    {"BulletNeedsTextAndSpace", {"-a", "", "- ", "-\tb"}, {paragraph({"-a"}), paragraph({"- ", "-\tb"})}},
    {"NestedBulletsFlatten", {"- a", "  - nested"}, {bullets({"a", "nested"})}},
    {"BlankLineSplitsLists", {"- a", "", "- b"}, {bullets({"a"}), bullets({"b"})}},
    {"ContinuationBeginsParagraph", {"- a", "more text"}, {bullets({"a"}), paragraph({"more text"})}},
    {"OtherKindEndsList", {"- a", "1. b"}, {bullets({"a"}), numbered({{"1.", "b"}})}},
    {"NumberedDelimiters", {"1. one", "2) two", "10) ten"},
     {numbered({{"1.", "one"}, {"2.", "two"}, {"10.", "ten"}})}},
    {"FourDigitsIsText", {"1234. x"}, {paragraph({"1234. x"})}},
    {"NoBlankNeededAfterNumber", {"1.5 kg flour"}, {numbered({{"1.", "5 kg flour"}})}},
    {"NumberAloneIsText", {"3."}, {paragraph({"3."})}},
    {"NonAsciiNumerals",
     {"\u0661. \u0648\u0627\u062D\u062F", "\u216B) twelve", "\u56DB. four", "\u2460.circled",
      "\u0967\u0968\u0969. deva"},
     {numbered({{"\u0661.", "\u0648\u0627\u062D\u062F"},
                {"\u216B.", "twelve"},
                {"\u56DB.", "four"},
                {"\u2460.", "circled"},
                {"\u0967\u0968\u0969.", "deva"}})}},

    // A combining mark makes another character of the mark under it.
    {"CombiningMarkAfterHyphen", {"-" + acute + " a"}, {paragraph({"-" + acute + " a"})}},
    {"CombiningMarkEndsRule", {"---" + acute}, {paragraph({"---" + acute})}},
    {"CombiningMarkAfterDigit", {"1" + acute + ". x"}, {paragraph({"1" + acute + ". x"})}},
    {"MarkOnSpaceOrDelimiter", {"- " + acute + "a", "#" + acute + " Title", "1." + acute + " x", "$$" + acute},
     {paragraph({"- " + acute + "a", "#" + acute + " Title", "1." + acute + " x", "$$" + acute})}},
    {"CombiningMarkShortensFence", {"```" + acute, "x"}, {paragraph({"```" + acute, "x"})}},
    {"MarkedPunctuationDrawsNothing", {"-" + acute + "-" + acute, "(" + acute + ")" + acute},
     {paragraph({"-" + acute + "-" + acute, "(" + acute + ")" + acute})}},
    {"CombiningMarkOnDollarIsNoMath", {"    a $" + acute, "    b"}, {code("a $" + acute + "\nb")}},

    // Fences
    {"FenceDropsLanguage", {"```text", "x = 1", "```"}, {code("x = 1")}},
    {"HashInsideFenceIsCode", {"```c", "#include <stdio.h>", "```"}, {code("#include <stdio.h>")}},
    {"ShorterRunDoesNotClose", {"~~~~", "x", "~~~"}, {code("x\n~~~")}},
    {"RunWithTextDoesNotClose", {"```", "```js", "```"}, {code("```js")}},
    {"OtherCharacterDoesNotClose", {"```", "~~~", "````"}, {code("~~~")}},
    {"OpeningFenceLastGivesEmptyCode", {"Text", "```"}, {paragraph({"Text"}), code("")}},
    {"IndentedFence", {"  ```", "x", "    ```"}, {code("x")}},
    {"FenceBetweenParagraphs", {"Intro", "```", "code", "```", "Outro"},
     {paragraph({"Intro"}), code("code"), paragraph({"Outro"})}},
    {"MermaidFence", {"```mermaid", "graph TD", "A-->B", "```"}, {diagram("graph TD\nA-->B")}},
    {"MermaidFenceAnyCase", {"```Mermaid", "pie", "```", "```sequenceDiagram", "A->>B: hi", "```"},
     {diagram("pie"), diagram("A->>B: hi")}},
    {"DiagramKeywordWithoutLanguage", {"```", "", "  sequenceDiagram", "A->>B: hi", "```"},
     {diagram("\n  sequenceDiagram\nA->>B: hi")}},
    {"KeywordUnderOtherLanguageIsCode", {"```text", "graph TD", "```"}, {code("graph TD")}},
    {"KeywordNeedsItsBlank", {"```", "graphTD", "```"}, {code("graphTD")}},

    // Web pages
    {"HtmlCssJsMakeOnePage",
     {"```html", "<p>Hi</p>", "```", "", "```css", "p{color:red}", "```", "```js", "console.log(1)", "```"},
     {app(fragmentPage("<p>Hi</p>", "p{color:red}\n", "console.log(1)\n"),
          "<p>Hi</p>\n\np{color:red}\n\nconsole.log(1)")}},
    {"CssAloneIsCode", {"```css", "p{}", "```", "```JS", "f()", "```"}, {code("p{}"), code("f()")}},
    {"ScriptBeforePageIsCode", {"```js", "f()", "```", "```html", "<b>x</b>", "```"},
     {code("f()"), app(fragmentPage("<b>x</b>"), "<b>x</b>")}},
    {"TwoPages", {"```html", "a", "```", "```HTML", "b", "```"},
     {app(fragmentPage("a"), "a"), app(fragmentPage("b"), "b")}},
    {"TextEndsPage", {"```html", "a", "```", "then", "```css", "p{}", "```"},
     {app(fragmentPage("a"), "a"), paragraph({"then"}), code("p{}")}},
    {"DiagramEndsPage", {"```html", "a", "```", "```mermaid", "pie", "```"},
     {app(fragmentPage("a"), "a"), diagram("pie")}},
    {"DoctypeWithoutHtmlTagIsFragment", {"```", "  <!doctype html>", "<p>x</p>", "```"},
     {app(fragmentPage("  <!doctype html>\n<p>x</p>"), "  <!doctype html>\n<p>x</p>")}},
    {"UnclosedPageTakesRest", {"```html", "<p>", "", "more"}, {app(fragmentPage("<p>\n\nmore"), "<p>\n\nmore")}},

    // Tables
    {"Table", {"| a | b |", "|---|:--:|", "| 1 | 2 |", "", "Total"},
     {rich({"| a | b |", "|---|:--:|", "| 1 | 2 |"}), paragraph({"Total"})}},
    {"SingleHyphenCellIsNoSeparator", {"a | b", "|---|:-:|"}, {paragraph({"a | b", "|---|:-:|"})}},
    {"SeparatorNeedsNoBar", {"a | b", "--", "", "a | b", "---"}, {rich({"a | b", "--"}), rich({"a | b", "---"})}},
    {"HyphensUnderTextAreARule", {"Text", "---"}, {paragraph({"Text"}), rule()}},
    {"TableInterruptsParagraph", {"x", "| a | b |", "| --- | --- |"},
     {paragraph({"x"}), rich({"| a | b |", "| --- | --- |"})}},
    // Both lines are drawing lines, so they read as preformatted text rather than as a paragraph.
    {"SingleHyphenSeparatorUnderBarsIsDrawing", {"| a | b |", "|-|-|"}, {code("| a | b |\n|-|-|")}},
    {"BarOnLastLineIsNoTable", {"a | b"}, {paragraph({"a | b"})}},
    {"FenceEndsTable", {"| a |", "| -- |", "| 1 |", "```sh | tee", "echo", "```"},
     {rich({"| a |", "| -- |", "| 1 |"}), code("echo")}},
    {"LongSeparatorLine", {"a | b", longSeparator, "| 1 | 2 |"}, {rich({"a | b", longSeparator, "| 1 | 2 |"})}},
    {"LongAlmostSeparatorLine", {"a | b", longAlmostSeparator}, {paragraph({"a | b", longAlmostSeparator})}},

    // Display math
    {"DollarMath", {"$$", "x^2", "$$"}, {rich({"$$", "x^2", "$$"})}},
    {"OneLineMath", {"$$x^2$$", "\\[ a+b \\]"}, {rich({"$$x^2$$"}), rich({"\\[ a+b \\]"})}},
    {"Environment", {"\\begin{align}", "a &= b", "\\end{align}", "after"},
     {rich({"\\begin{align}", "a &= b", "\\end{align}"}), paragraph({"after"})}},
    {"EnvironmentNameEndsAtFirstBrace", {"\\begin{array}{cc}", "1 & 2", "\\end{array}"},
     {rich({"\\begin{array}{cc}", "1 & 2", "\\end{array}"})}},
    {"UnclosedMathTakesRest", {"$$", "x"}, {rich({"$$", "x"})}},
    {"MathAfterParagraph", {"Intro", "$$", "x", "$$"}, {paragraph({"Intro"}), rich({"$$", "x", "$$"})}},
    {"BeginWithoutBraceIsText", {"\\begin{x"}, {paragraph({"\\begin{x"})}},
    {"DollarsInProse", {"Costs $5 and $6"}, {paragraph({"Costs $5 and $6"})}},

    // Preformatted text
    {"IndentedLinesAreCode", {"    a = 1", "      b"}, {code("a = 1\n  b")}},
    {"TabLineHasNoIndentation", {"\t  x", "    y"}, {code("\t  x\n    y")}},
    {"OneIndentedLineIsParagraph", {"    a = 1"}, {paragraph({"    a = 1"})}},
    {"BoxDrawing", {"┌──┐", "│  │", "└──┘"}, {code("┌──┐\n│  │\n└──┘")}},
    {"ArrowsAndShapes", {"A ──▶ B", "■ ← ◆"}, {code("A ──▶ B\n■ ← ◆")}},
    {"DollarKeepsParagraph", {"    total $5", "    tax $1"}, {paragraph({"    total $5", "    tax $1"})}},
    {"InlineMathKeepsParagraph", {"+--+ \\(x\\)", "+--+"}, {paragraph({"+--+ \\(x\\)", "+--+"})}},
    {"AsciiBox", {"+--+", "|  |", "+--+"}, {code("+--+\n|  |\n+--+")}},
    {"HalfDrawingCounts", {"a-", "(b"}, {code("a-\n(b")}},
    {"ProseWithPunctuationIsParagraph", {"See (a) and [b].", "Then x = y."},
     {paragraph({"See (a) and [b].", "Then x = y."})}},
};

// Needs no state of its own: parse is static, and GetParam supplies the row.
class MarkdownBlockParse : public ::testing::TestWithParam<Case>
{
};

// Each row is parsed twice and must give the same blocks both times. The expectations do not stop
// the test, so a failure with line feeds still shows what carriage returns do.
TEST_P(MarkdownBlockParse, GivesBlocks)
{
    const Case &row = GetParam();
    // The comparison covers number, order, kind and content of the blocks. On a difference both
    // lists are printed through PrintTo above.
    EXPECT_EQ(MarkdownBlock::parse(row.lines.join(u'\n')), row.blocks);
    // Carriage return and line feed read as one line feed.
    EXPECT_EQ(MarkdownBlock::parse(row.lines.join(QStringLiteral("\r\n"))), row.blocks);
}

// The name function replaces the default running index, so a test is called
// Cases/MarkdownBlockParse.GivesBlocks/Table and can be picked by a filter, whatever its place in
// the table.
INSTANTIATE_TEST_SUITE_P(Cases, MarkdownBlockParse, ::testing::ValuesIn(cases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace

// A line that itself ends in a carriage return cannot be a table row: joined with a line feed, the
// two would read as one line end and the carriage return would be lost.
TEST(MarkdownBlock, LineEnds)
{
    // A final line feed leaves an empty last line, which an open fence takes in.
    EXPECT_EQ(MarkdownBlock::parse(QStringLiteral("```\nx\n")), (QList<B>{code("x\n")}));
    // The expected code has a bare line feed: line ends are made alike inside a fence as well, not
    // only between blocks.
    EXPECT_EQ(MarkdownBlock::parse(QStringLiteral("```\r\nx\r\n")), (QList<B>{code("x\n")}));
    // Only the carriage return right before a line feed goes.
    EXPECT_EQ(MarkdownBlock::parse(QStringLiteral("a\r\r\nb")), (QList<B>{paragraph({"a\r", "b"})}));
}

TEST(MarkdownBlock, BasePageStyle)
{
    EXPECT_EQ(MarkdownBlock::basePageStyle(), style);
    // Changing both copies of the style together would still pass the comparison above; this
    // number then has to be changed on purpose. Line by line, with line feeds, it is 8 + 32 + 71 +
    // 67 + 25 + 8 = 211.
    EXPECT_EQ(MarkdownBlock::basePageStyle().size(), 211);
}

// Writes out the part after the head by hand instead of calling fragmentPage, so a mistake in that
// helper cannot hide the same mistake in the parser.
TEST(MarkdownBlock, FragmentPageByteForByte)
{
    // Also covers what may stand between fences of one page: an empty line before the css, nothing
    // before the script. The script is labelled "javascript" here and "js" in the table.
    const QString text =
        "```html\n<p>Hi</p>\n```\n\n```css\np{color:red}\n```\n```javascript\nconsole.log(1)\n```";
    // The empty lines before </style> and </script> are expected: each fence's text ends in a line
    // feed, and the element adds another.
    const QString page = fragmentHead
        + "<style>\np{color:red}\n\n</style>\n</head>\n<body>\n<p>Hi</p>\n"
          "<script>\nconsole.log(1)\n\n</script>\n</body></html>";
    // In the source, the fences' texts are set apart by one empty line, and no line feed is left
    // at the end.
    EXPECT_EQ(MarkdownBlock::parse(text), (QList<B>{app(page, "<p>Hi</p>\n\np{color:red}\n\nconsole.log(1)")}));
}

// A fence that holds a whole document is not wrapped in another page; it only gains the base
// style. The style goes first in the head, so the document's own styles come later and win where
// both are equally specific.
TEST(MarkdownBlock, CompleteDocumentGetsStyleFirstInHead)
{
    // The tag is in capitals to show that the head is found in any case.
    const QString document = "<!DOCTYPE html>\n<html>\n<HEAD><title>T</title></HEAD>\n<body>x</body>\n</html>";
    // The fence has no language, so the document has to be recognised by its content.
    const QString text = "```\n" + document + "\n```\n```css\np{color:red}\n```";
    // The opening tag comes out as "<head>" in small letters, while the closing "</HEAD>" and the
    // rest stay as written.
    const QString page =
        "<!DOCTYPE html>\n<html>\n<head>" + style + "<title>T</title></HEAD>\n<body>x</body>\n</html>";
    // The css fence joins the source but not the finished document.
    EXPECT_EQ(MarkdownBlock::parse(text), (QList<B>{app(page, document + "\n\np{color:red}")}));

    // Without a head there is nowhere to put the style.
    const QString headless = "<html><body>x</body></html>";
    // Page and source are the same text here: nothing is added or wrapped.
    EXPECT_EQ(MarkdownBlock::parse("```html\n" + headless + "\n```"), (QList<B>{app(headless, headless)}));
}

// A drawing in an svg fence is treated like an HTML fragment: it goes unchanged into the body of a
// built page.
TEST(MarkdownBlock, SvgPageByteForByte)
{
    const QString svg = R"(<svg width="10" height="10"><circle r="5"/></svg>)";
    // Without css and script two empty lines remain, one before </head> and one before </body>.
    const QString page = fragmentHead + "\n</head>\n<body>\n" + svg + "\n\n</body></html>";
    EXPECT_EQ(MarkdownBlock::parse("```svg\n" + svg + "\n```"), (QList<B>{app(page, svg)}));
}

// Fixes the exact form of id: a prefix for the kind, then the text. Blocks with the same kind and
// text share an id, so it does not tell two rules apart.
TEST(MarkdownBlock, Identities)
{
    // Two rows show what an id leaves out. The app's comes from its source and not from its page,
    // and the numbered list's joins the texts without their markers "1." and "7.".
    const struct
    {
        B block;
        QString id;
    } rows[] = {
        {heading(2, "Plan"), "h2:Plan"},
        {paragraph({"a", "b"}), "p:a\nb"},
        {rich({"$$", "x", "$$"}), "r:$$\nx\n$$"},
        {code("x"), "c:x"},
        {diagram("pie"), "d:pie"},
        {app("<html>", "src"), "a:src"},
        {bullets({"a", "b"}), "b:a|b"},
        {numbered({{"1.", "a"}, {"7.", "b"}}), "n:a|b"},
        {rule(), "rule"},
    };
    for (const auto &row : rows) {
        // All rows fail at the same line of code; the trace adds the expected id to the message
        // and ends with each turn of the loop.
        SCOPED_TRACE(row.id.toStdString());
        EXPECT_EQ(row.block.id(), row.id);
    }
}
