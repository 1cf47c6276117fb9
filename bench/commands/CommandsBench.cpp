// The /context and /history replies of a 4 MB chat, which count characters as the user sees them,
// beside a plain sum of UTF-16 lengths of the same chat: the replies take longer than a frame
// (16 ms), which is why the view model builds them off the main thread.
#include "BenchSize.h"
#include "commands/ContextReplies.h"

#include <benchmark/benchmark.h>

using namespace Qt::StringLiterals;

namespace {

// Messages of 2,000 characters, some with emoji and accents, about 4 MB in all.
QStringList chat()
{
    QStringList messages;
    const QString piece = u"Refactor the parser 👍🏽 so that e\u0301very token keeps its span. "_s;
    for (int i = 0; i < benchSize(2'000, 20); ++i) {
        QString text;
        while (text.size() < 2'000)
            text += piece;
        messages.append(text);
    }
    return messages;
}

void ContextReport(benchmark::State &state)
{
    ContextReplies::Context context;
    context.conversation = chat();
    context.exchanges = context.conversation.size() / 2;
    for (auto _ : state)
        benchmark::DoNotOptimize(ContextReplies::context(context));
}
BENCHMARK(ContextReport)->Unit(benchmark::kMillisecond);

void HistoryReport(benchmark::State &state)
{
    QList<ContextReplies::HistoryEntry> entries;
    const QStringList messages = chat();
    for (qsizetype i = 0; i < messages.size(); ++i)
        entries.append({i % 2 == 0 ? u"user"_s : u"assistant"_s, messages.at(i), std::nullopt});
    for (auto _ : state)
        benchmark::DoNotOptimize(ContextReplies::history(u"Chat"_s, entries, 20));
}
BENCHMARK(HistoryReport)->Unit(benchmark::kMillisecond);

void PlainLengthSum(benchmark::State &state)
{
    const QStringList messages = chat();
    for (auto _ : state) {
        qsizetype total = 0;
        for (const QString &message : messages)
            total += message.size();
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(PlainLengthSum)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
