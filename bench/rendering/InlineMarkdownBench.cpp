// Inline Markdown of one very long line, as a reply can hold: each case should take less than a
// frame (16 ms) on the GUI thread.
// Run from a plain (not sanitized) build: build/bench/rendering/inline_markdown_bench
#include "rendering/InlineMarkdown.h"
#include "BenchSize.h"

#include <benchmark/benchmark.h>

#include <QString>

namespace {

const qsizetype megabyte = benchSize(1024 * 1024, 4096);

// `piece` repeated to about 1 MB.
QString line(const QString &piece)
{
    return piece.repeated(megabyte / piece.size());
}

void toHtml(benchmark::State &state, const QString &input)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(InlineMarkdown::toHtml(input).size());
    state.SetBytesProcessed(int64_t(state.iterations()) * input.size() * 2);
}

// Prose with every inline style, and openers left unclosed.
void mixedLine(benchmark::State &state)
{
    toHtml(state, line(QStringLiteral("Some **bold**, *italic* and ~~old~~ text with `code` and a "
                                      "[link](https://example.com/a?b=1) <tag> & more, an open * star, "
                                      "an open ` tick and [a bracket ")));
}
BENCHMARK(mixedLine)->Unit(benchmark::kMillisecond);

// Emphasis that never closes: every opener looks for its closer.
void unclosedEmphasis(benchmark::State &state)
{
    toHtml(state, line(QStringLiteral("**a _b ~~c *d ")));
}
BENCHMARK(unclosedEmphasis)->Unit(benchmark::kMillisecond);

// Brackets that never close, and backtick runs of two lengths.
void bracketsAndTicks(benchmark::State &state)
{
    toHtml(state, line(QStringLiteral("[a `b ``c (d ")));
}
BENCHMARK(bracketsAndTicks)->Unit(benchmark::kMillisecond);

// Links nested as deep as the line allows.
void nestedLinks(benchmark::State &state)
{
    const qsizetype depth = megabyte / 20;
    toHtml(state, QStringLiteral("[").repeated(depth) + QStringLiteral("x")
                      + QStringLiteral("](https://e.com)").repeated(depth));
}
BENCHMARK(nestedLinks)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
