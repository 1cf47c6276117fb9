// Code mode under large files: the line diff of two 20,000-line versions of a source file that
// differ in 1% of their lines, beside GNU diff of the same two files in the same run (source
// repeats itself: blank lines, closing braces and the same statements recur, which is where a line
// diff does most of its work), the save of an undo history holding one 5 MB checkpoint, and the chat title
// and project notes block of 1 kB, 1 MB and 100 MB inputs, which should take about the same time.
#include "BenchSize.h"
#include "RatioReporter.h"
#include "chat/ChatTitle.h"
#include "code/CodeMemory.h"
#include "code/LineDiff.h"
#include "code/TaskCheckpoint.h"
#include "code/TerminalChatStore.h"
#include "platform/UserDefaults.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace Qt::StringLiterals;

namespace {
// A line of a source file: a third of them are blank lines, braces and statements that recur
// throughout the file, the rest are unique.
QString sourceLine(int i)
{
    static const QStringList recurring{u"\n"_s, u"    }\n"_s, u"}\n"_s, u"    return result;\n"_s,
                                       u"        continue;\n"_s, u"    if (!ready)\n"_s};
    if (i % 3 == 0)
        return recurring.at((i / 3) % recurring.size());
    return u"    const auto value%1 = compute(input[%1], options.scale * %1); // step %1\n"_s.arg(i);
}

// Two versions of a 20,000-line file: every hundredth line changed.
std::pair<QString, QString> versions()
{
    QString before;
    QString after;
    for (int i = 0; i < benchSize(20'000, 200); ++i) {
        before += sourceLine(i);
        after += i % 100 == 50 ? u"    // rewritten line %1\n"_s.arg(i) : sourceLine(i);
    }
    return {before, after};
}

void LineDiffTwentyThousandLinesOnePercentChanged(benchmark::State &state)
{
    const auto [before, after] = versions();
    for (auto _ : state) {
        const QString diff = LineDiff::render(before, after, 2, 30'000);
        benchmark::DoNotOptimize(diff);
    }
    state.SetLabel(u"%1 characters per side"_s.arg(before.size()).toStdString());
}
BENCHMARK(LineDiffTwentyThousandLinesOnePercentChanged)->Unit(benchmark::kMillisecond);

// The yardstick: GNU diff with two lines of context over the same two versions, as files.
void GnuDiffTwentyThousandLinesOnePercentChanged(benchmark::State &state)
{
    const auto [before, after] = versions();
    QTemporaryDir dir;
    const QStringList files{dir.filePath(u"before.cpp"_s), dir.filePath(u"after.cpp"_s)};
    for (const auto &[path, text] : {std::pair{files.at(0), before}, std::pair{files.at(1), after}}) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0) {
            state.SkipWithError("the versions could not be written");
            return;
        }
    }
    for (auto _ : state) {
        QProcess diff;
        diff.start(u"diff"_s, {u"-U2"_s, files.at(0), files.at(1)});
        if (!diff.waitForFinished(-1) || diff.exitCode() != 1) {
            state.SkipWithError("diff failed or is not installed");
            return;
        }
        benchmark::DoNotOptimize(diff.readAllStandardOutput());
    }
}
BENCHMARK(GnuDiffTwentyThousandLinesOnePercentChanged)->Unit(benchmark::kMillisecond);

void LineDiffTwoMillionCharacters(benchmark::State &state)
{
    QString before;
    QString after;
    for (int i = 0; before.size() < benchSize(2'000'000, 20'000); ++i) {
        before += sourceLine(i);
        after += i % 37 == 0 ? u"changed\n"_s : sourceLine(i);
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(LineDiff::render(before, after, 2, 30'000));
}
BENCHMARK(LineDiffTwoMillionCharacters)->Unit(benchmark::kMillisecond);

void HistorySaveOfAFiveMegabyteCheckpoint(benchmark::State &state)
{
    const auto [before, after] = versions();
    TaskCheckpoint checkpoint;
    checkpoint.id = QUuid::createUuid();
    checkpoint.title = u"Refactor the renderer"_s;
    checkpoint.date = QDateTime::currentDateTimeUtc();
    checkpoint.isFinished = true;
    // Two files, each 1.25 million characters before and after: 5 MB of text.
    for (int i = 0; i < 2; ++i) {
        checkpoint.files.append(
            {u"/work/project/src/file%1.cpp"_s.arg(i), before.left(1'250'000), after.left(1'250'000), false});
    }
    const QList<TaskCheckpoint> history{checkpoint};
    QTemporaryDir dir;
    const QString path = dir.filePath(u"undo-history.json"_s);
    for (auto _ : state)
        UndoHistoryFile::write(path, history);
    state.SetLabel(u"%1 bytes written"_s.arg(QFileInfo(path).size()).toStdString());
}
BENCHMARK(HistorySaveOfAFiveMegabyteCheckpoint)->Unit(benchmark::kMillisecond);

// Accented text, so that the characters need the boundary finder.
QString longText(qint64 bytes)
{
    return u"Résumé of the notes, "_s.repeated(qsizetype(bytes / 23) + 1);
}

void ChatTitleOfALongFirstMessage(benchmark::State &state)
{
    const QString message = longText(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(chatTitle(message));
}
BENCHMARK(ChatTitleOfALongFirstMessage)->Arg(1'000)->Arg(1'000'000)->Arg(benchSize(100'000'000, 2'000'000))->Unit(benchmark::kMicrosecond);

void NotesBlockOfALongProjectFile(benchmark::State &state)
{
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(u"defaults.ini"_s));
    TerminalChatStore store(defaults);
    QFile file(CodeMemory::projectURL(dir.path()));
    if (!file.open(QIODevice::WriteOnly))
        state.SkipWithError("the notes file could not be written");
    // Whole phrases of 23 bytes, so that no character is cut between writes.
    const QByteArray chunk = u"Résumé of the notes, "_s.repeated(43'478).toUtf8();
    for (qint64 written = 0; written < state.range(0); written += chunk.size())
        file.write(chunk.left(qsizetype(std::min<qint64>(chunk.size(), (state.range(0) - written) / 23 * 23 + 23))));
    file.close();
    for (auto _ : state)
        benchmark::DoNotOptimize(CodeMemory::contextBlock(dir.path(), store));
}
BENCHMARK(NotesBlockOfALongProjectFile)->Arg(1'000)->Arg(1'000'000)->Arg(benchSize(100'000'000, 2'000'000))->Unit(benchmark::kMicrosecond);
} // namespace

int main(int argc, char **argv)
{
    return runWithRatios(argc, argv,
                         {{"line diff, 20,000 lines, 1% changed", "LineDiffTwentyThousandLinesOnePercentChanged",
                           "GnuDiffTwentyThousandLinesOnePercentChanged", "diff -U2, a process of its own"}});
}
