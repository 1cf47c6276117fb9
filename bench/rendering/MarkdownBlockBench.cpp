// Throughput of the reply parser against md4c on the same 1 MiB of chat-reply Markdown. md4c
// parses blocks and inline spans in one pass, so ours is measured the way the reply view runs it:
// blocks, then each native text block's inline formatting (or the check that sends it to the rich
// view). The block splitter alone is reported beside.
// Run from a plain (not sanitized) build: build/bench/rendering/markdown_bench
#include "core/Overloaded.h"
#include "rendering/InlineMarkdown.h"
#include "rendering/MarkdownBlock.h"
#include "rendering/RichReplyView.h"
#include "BenchSize.h"

#include <benchmark/benchmark.h>
#include <md4c.h>

#include <QByteArray>
#include <QString>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>

namespace {

// A fixed-seed generator, so every run parses the same text.
class Random
{
public:
    // A 32-bit xorshift step. A state of zero would stay zero for good, so the seed must not be
    // zero; from any other seed the state never reaches it.
    uint32_t next()
    {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 17;
        m_state ^= m_state << 5;
        return m_state;
    }
    // Gives 0 to n - 1, and n must be above zero: a draw of 17 with n = 12 gives 5.
    int below(int n) { return int(next() % uint32_t(n)); }
    // N is deduced from the array, so a list can grow without a count to update, though any change
    // to a list changes the generated text.
    template <size_t N>
    const char *pick(const char *const (&items)[N])
    {
        return items[below(int(N))];
    }

private:
    uint32_t m_state = 0x9E3779B9u;
};

// The non-ASCII words make byte and UTF-16 counts differ: "café" is 5 bytes but 4 code units,
// "日本語" 9 bytes but 3.
const char *const words[] = {
    "the",  "model",  "returns", "a",      "list",   "of",      "values",  "and",    "each",    "request",
    "should", "cache", "results", "quickly", "because", "users", "expect",  "fast",   "answers", "when",
    "they", "scroll", "through", "long",   "replies", "with",   "tables",  "code",   "math",    "café",
    "naïve", "日本語", "données", "🚀",    "über",   "größer"};
const char *const decorations[] = {"**important**", "`config.yaml`", "*note*", "[docs](https://example.com/docs)",
                                   "$O(n \\log n)$", "~~old~~", "`std::vector<int>`", "\\(x^2\\)"};
// The empty entry yields a fence with no language after its backticks.
const char *const languages[] = {"python", "javascript", "bash", "cpp", "json", "", "rust"};
const char *const codeLines[] = {"def handler(event, context):", "    return {\"status\": 200, \"body\": data}",
                                 "for (let i = 0; i < items.length; i++) {", "  console.log(items[i]);", "}",
                                 "curl -s https://api.example.com/v1/models | jq '.data[].id'",
                                 "std::vector<int> values{1, 2, 3};", "    # keep the cache warm",
                                 "  \"name\": \"vantry\", \"version\": \"1.0.0\",", ""};

// Joins 6 to 19 picks with spaces, each a decoration one time in eight and a plain word otherwise,
// and ends with a full stop.
std::string sentence(Random &random)
{
    std::string text;
    const int count = 6 + random.below(14);
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            text += ' ';
        text += random.below(8) == 0 ? random.pick(decorations) : random.pick(words);
    }
    // toupper needs a value in the range of unsigned char, and bytes of UTF-8 letters can be
    // negative as char. Only the first byte is changed, so a leading "*" or backtick stays as it
    // is.
    text[0] = char(std::toupper(static_cast<unsigned char>(text[0])));
    return text + '.';
}

// Appends one block picked from twelve equally likely cases; kinds that hold several cases come up
// more often, so paragraphs take 3 in 12 and code fences 2 in 12. The counter rises for every
// block, not just headings, so step numbers in the text have gaps.
void appendBlock(Random &random, std::string &out, int &counter)
{
    ++counter;
    switch (random.below(12)) {
    case 0:
        out += std::string(size_t(1 + random.below(3)), '#') + " Step " + std::to_string(counter) + ": "
            + sentence(random) + '\n';
        break;
    case 1:
    case 2:
    case 3: // paragraphs, sometimes of several lines
        for (int line = 0, lines = 1 + random.below(3); line < lines; ++line)
            out += sentence(random) + ' ' + sentence(random) + '\n';
        break;
    case 4: // a list right under its lead-in line, as models write them
        out += sentence(random) + '\n';
        // Three to seven items, about one in four indented by two spaces to give nested lists.
        for (int item = 0, items = 3 + random.below(5); item < items; ++item)
            out += std::string(random.below(4) == 0 ? "  - " : "- ") + sentence(random) + '\n';
        break;
    case 5:
        for (int item = 1, items = 3 + random.below(5); item <= items; ++item)
            out += std::to_string(item) + ". " + sentence(random) + '\n';
        break;
    case 6:
    case 7: {
        out += std::string("```") + random.pick(languages) + '\n';
        for (int line = 0, lines = 4 + random.below(20); line < lines; ++line)
            out += std::string(random.pick(codeLines)) + '\n';
        out += "```\n";
        break;
    }
    case 8: {
        const int columns = 2 + random.below(3);
        std::string header = "|";
        std::string separator = "|";
        for (int c = 0; c < columns; ++c) {
            header += std::string(" ") + random.pick(words) + " |";
            // The first column is left-aligned and the rest right-aligned, so two columns give
            // "|:---|---:|".
            separator += c == 0 ? ":---|" : "---:|";
        }
        out += header + '\n' + separator + '\n';
        for (int row = 0, rows = 3 + random.below(6); row < rows; ++row) {
            std::string line = "|";
            for (int c = 0; c < columns; ++c)
                line += std::string(" ") + random.pick(words) + ' ' + std::to_string(random.below(1000)) + " |";
            out += line + '\n';
        }
        break;
    }
    case 9:
        if (random.below(2) == 0)
            out += "$$\n\\int_0^\\infty e^{-x^2}\\,dx = \\frac{\\sqrt{\\pi}}{2}\n$$\n";
        else
            out += "\\begin{aligned}\na &= b + c \\\\\nd &= e \\cdot f\n\\end{aligned}\n";
        break;
    case 10:
        // The second draw happens only when the first fails: a quarter of these blocks are
        // diagrams, a third of the remaining three quarters (again a quarter) are pages, and half
        // are rules.
        if (random.below(4) == 0)
            out += "```mermaid\ngraph TD\n  A[Request] --> B{Cached?}\n"
                   "  B -->|yes| C[Reply]\n  B -->|no| D[Fetch]\n```\n";
        else if (random.below(3) == 0)
            out += "```html\n<div class=\"card\"><h1>Hello</h1><button id=\"b\">Click</button></div>\n```\n\n"
                   "```css\n.card { padding: 12px; border-radius: 8px; }\n```\n"
                   "```js\ndocument.getElementById('b').onclick = () => alert('hi');\n```\n";
        else
            out += "---\n";
        break;
    default:
        out += "> " + sentence(random) + '\n';
        break;
    }
    // The blank line ends the block, so that a paragraph or list does not run into whatever is
    // appended next.
    out += '\n';
}

// Paragraphs, headings, lists, fences, tables, math, diagrams and pages, stopping at the first
// block boundary past `size` bytes of UTF-8.
QByteArray chatMarkdown(size_t size)
{
    Random random;
    std::string out;
    // The slack leaves room for the last block, which usually runs past the size, so the string
    // seldom has to grow while it is filled.
    out.reserve(size + 4096);
    int counter = 0;
    while (out.size() < size)
        appendBlock(random, out, counter);
    return QByteArray::fromStdString(out);
}

// Generated on first use and kept for the whole process: 1,048,576 bytes or a little more in a
// full run, 16 KiB in a small one.
const QByteArray &utf8()
{
    static const QByteArray text = chatMarkdown(size_t(benchSize(1 << 20, 16 << 10)));
    return text;
}

// The same text decoded once to UTF-16, so the conversion is not charged to the parser that reads
// QString.
const QString &text()
{
    static const QString decoded = QString::fromUtf8(utf8());
    return decoded;
}

void parseWithVantry(benchmark::State &state)
{
    // Fetched before the loop so that generating and decoding the text are not timed.
    const QString &input = text();
    for (auto _ : state) {
        const QList<MarkdownBlock> blocks = MarkdownBlock::parse(input);
        benchmark::DoNotOptimize(blocks.size());
    }
    // Counted in UTF-8 bytes although the parser reads UTF-16, so that its rate can be set against
    // md4c's on the same basis.
    state.SetBytesProcessed(int64_t(state.iterations()) * utf8().size());
}
BENCHMARK(parseWithVantry)->Unit(benchmark::kMillisecond);

// A native text block's lines as the reply view turns them into rows: the rich view's check,
// then inline formatting unless the rich view draws them.
qsizetype inlineRow(const QStringList &lines)
{
    if (RichReplyView::needed(lines.join(u'\n')))
        return 1;
    return InlineMarkdown::linesToHtml(lines).size();
}

// The returned sum has no meaning of its own; it gives the benchmark a result that depends on
// every formatted row, so the work cannot be dropped.
qsizetype blocksAndInline(const QString &input)
{
    qsizetype size = 0;
    const QList<MarkdownBlock> blocks = MarkdownBlock::parse(input);
    for (const MarkdownBlock &block : blocks) {
        // The typed lambdas win over the generic one for their own kinds. Blocks of other kinds
        // land in the generic one and add only their share of the parse.
        std::visit(Overloaded{
                       [&](const MarkdownBlock::Heading &h) { size += inlineRow({h.text}); },
                       [&](const MarkdownBlock::Paragraph &p) { size += inlineRow(p.lines); },
                       [&](const MarkdownBlock::Bullets &b) {
                           for (const QString &item : b.items)
                               size += inlineRow({item});
                       },
                       [&](const MarkdownBlock::Numbered &n) {
                           for (const MarkdownBlock::NumberedItem &item : n.items)
                               size += inlineRow({item.text});
                       },
                       [](const auto &) {},
                   },
                   block.content);
    }
    return size;
}

void parseWithVantryBlocksAndInline(benchmark::State &state)
{
    const QString &input = text();
    for (auto _ : state)
        benchmark::DoNotOptimize(blocksAndInline(input));
    state.SetBytesProcessed(int64_t(state.iterations()) * utf8().size());
}
BENCHMARK(parseWithVantryBlocksAndInline)->Unit(benchmark::kMillisecond);

// md4c hands every block, span and text run to callbacks; these only count the text it reports.
int onBlock(MD_BLOCKTYPE, void *, void *) { return 0; }
int onSpan(MD_SPANTYPE, void *, void *) { return 0; }
// The userdata pointer is the last argument given to md_parse, here the iteration's counter. A
// non-zero return from any of these callbacks would stop the parse early.
int onText(MD_TEXTTYPE, const MD_CHAR *, MD_SIZE size, void *userdata)
{
    *static_cast<size_t *>(userdata) += size;
    return 0;
}

void parseWithMd4c(benchmark::State &state)
{
    // The braces zero the fields not set below, among them abi_version, which md4c requires to be
    // 0, and the optional debug callback.
    MD_PARSER parser{};
    // The GitHub dialect covers the tables and ~~strikethrough~~ in the text, and the extra flag
    // its dollar math; without them md4c would read those as plain text and do different work.
    parser.flags = MD_DIALECT_GITHUB | MD_FLAG_LATEXMATHSPANS;
    parser.enter_block = onBlock;
    parser.leave_block = onBlock;
    parser.enter_span = onSpan;
    parser.leave_span = onSpan;
    parser.text = onText;
    const QByteArray &input = utf8();
    for (auto _ : state) {
        size_t textBytes = 0;
        benchmark::DoNotOptimize(md_parse(input.constData(), MD_SIZE(input.size()), &parser, &textBytes));
        benchmark::DoNotOptimize(textBytes);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * utf8().size());
}
BENCHMARK(parseWithMd4c)->Unit(benchmark::kMillisecond);

// A separator-like line of 100,000 characters that fails only at its end.
void parseLongAlmostSeparator(benchmark::State &state)
{
    // The first line looks like a table header, so the second is a candidate separator. It has
    // 33,334 × 3 + 2 = 100,004 characters, and only the final x spoils it.
    const QString input = QStringLiteral("a | b\n") + QString(QStringLiteral("|--")).repeated(33'334)
        + QStringLiteral("|x");
    for (auto _ : state)
        benchmark::DoNotOptimize(MarkdownBlock::parse(input).size());
    // The input is plain ASCII, so its QString length equals its UTF-8 byte count.
    state.SetBytesProcessed(int64_t(state.iterations()) * input.size());
}
BENCHMARK(parseLongAlmostSeparator)->Unit(benchmark::kMicrosecond);

// Prints the usual table, then the parsers' throughput in MB/s (10^6 bytes) over all their
// repetitions, and the ratio of our time to md4c's.
class ThroughputReporter final : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            const std::string &name = run.run_name.function_name;
            // Aggregate rows such as mean and median are left out, as they would count the
            // repetitions again.
            if (run.error_occurred || run.run_type != Run::RT_Iteration || !isComparison(name))
                continue;
            m_totals[name].bytes += double(utf8().size()) * double(run.iterations);
            // This is the time of all the run's iterations together, which matches the bytes
            // multiplied by the iteration count above.
            m_totals[name].seconds += run.real_accumulated_time;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        const double blocks = megabytesPerSecond("parseWithVantry");
        const double ours = megabytesPerSecond("parseWithVantryBlocksAndInline");
        const double md4c = megabytesPerSecond("parseWithMd4c");
        // A filter on the command line can leave out either side, and then there is no ratio to
        // print.
        if (ours <= 0 || md4c <= 0)
            return;
        std::printf("\ninput: %lld bytes of UTF-8 (%lld UTF-16 code units)\n", qlonglong(utf8().size()),
                    qlonglong(text().size()));
        std::printf("blocks alone (MarkdownBlock::parse):   %8.1f MB/s\n", blocks);
        std::printf("blocks and inline, as the reply view:  %8.1f MB/s\n", ours);
        std::printf("md4c md_parse (blocks and inline):     %8.1f MB/s\n", md4c);
        // Both sides read the same bytes, so the ratio of times is the inverse ratio of rates: 50
        // MB/s against md4c's 200 gives 4.00x.
        std::printf("ratio of times (ours / md4c):          %8.2fx\n", md4c / ours);
        std::fflush(stdout);
    }

private:
    struct Total
    {
        double bytes = 0;
        double seconds = 0;
    };

    static bool isComparison(const std::string &name)
    {
        return name == "parseWithVantry" || name == "parseWithVantryBlocksAndInline" || name == "parseWithMd4c";
    }

    // Returns 0 when the benchmark did not run or has no time recorded, which Finalize takes as no
    // result. As an example, 200 iterations of 1,048,576 bytes in 2 s give 104.9 MB/s.
    double megabytesPerSecond(const std::string &name) const
    {
        const auto total = m_totals.find(name);
        if (total == m_totals.end() || total->second.seconds <= 0)
            return 0;
        return total->second.bytes / total->second.seconds / 1e6;
    }

    // Keyed by function name; repetitions of a benchmark add to the same entry, so the rate is
    // weighted by time and not a mean of rates.
    std::map<std::string, Total> m_totals;
};

} // namespace

// Written out in place of BENCHMARK_MAIN so that the custom reporter can be passed in. Initialize
// must come first, as it reads the benchmark flags.
int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    ThroughputReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
