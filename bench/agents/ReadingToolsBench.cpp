// search_files and list_files over a generated project of 3,000 files (6 folders of 10 folders of
// 50 files, about 1 kB each): as many files as search_files reads at most, so it reads the whole
// tree, as `grep -ril` of the same word over the same tree does in the same run. Two rare words
// (one of them without ASCII letters) occur in a single file, so both read everything; a common
// word occurs in every file, where the tool stops at its 80 hits. list_files stops at its 400 entries. Each figure is the cost a model call pays.
#include "agents/LocalToolExecutor.h"
#include "agents/ReadingTools.h"
#include "BenchSize.h"
#include "RatioReporter.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace {
const int topFolders = benchSize(6, 2);
const int subFolders = 10;
const int filesPerFolder = benchSize(50, 3);

struct Tree {
    QTemporaryDir dir;
    QString root;
};

Tree &tree()
{
    static const std::unique_ptr<Tree> made = [] {
        auto generated = std::make_unique<Tree>();
        generated->root = QDir(generated->dir.path()).canonicalPath();
        QByteArray body;
        for (int line = 0; line < 16; ++line)
            body += "let value" + QByteArray::number(line) + " = compute(common, input) // plain text line\n";
        for (int top = 0; top < topFolders; ++top) {
            for (int sub = 0; sub < subFolders; ++sub) {
                const QString folder = u"%1/t%2/s%3"_s.arg(generated->root).arg(top).arg(sub);
                QDir().mkpath(folder);
                for (int i = 0; i < filesPerFolder; ++i) {
                    QFile file(u"%1/f%2.swift"_s.arg(folder).arg(i));
                    if (!file.open(QIODevice::WriteOnly))
                        qFatal("cannot write the tree");
                    file.write(body);
                    if (top == topFolders - 1 && sub == subFolders - 1 && i == filesPerFolder - 1)
                        file.write("the rareneedle is here, and so is \xd1\x80\xd0\xb5\xd0\xb4\xd0\xba\xd0\xbe\xd1\x81\xd1\x82\xd1\x8c\n");
                }
            }
        }
        return generated;
    }();
    return *made;
}

void searchFiles(benchmark::State &state, const QString &word)
{
    const Tree &t = tree();
    for (auto _ : state) {
        QString result = ReadingTools::searchFiles(word, std::nullopt, t.root, {}, {});
        // A search that stops before the word measures less than grep's.
        if (!result.contains(word, Qt::CaseInsensitive)) {
            state.SkipWithError("search_files did not reach the word");
            return;
        }
        benchmark::DoNotOptimize(result);
    }
}

void grepWord(benchmark::State &state, const QString &word)
{
    const Tree &t = tree();
    for (auto _ : state) {
        QProcess grep;
        grep.start(u"grep"_s, {u"-ril"_s, word, t.root});
        grep.waitForFinished(-1);
        QByteArray out = grep.readAllStandardOutput();
        benchmark::DoNotOptimize(out);
    }
}

void BM_SearchFilesRareWord(benchmark::State &state)
{
    searchFiles(state, u"rareneedle"_s);
}
void BM_GrepRareWord(benchmark::State &state)
{
    grepWord(state, u"rareneedle"_s);
}
// A word with no ASCII letter, which no quick byte scan rules out: every file is decoded and
// lowered. grep in the C locale folds no such letter, but it reads every file all the same.
void BM_SearchFilesRareNonAsciiWord(benchmark::State &state)
{
    searchFiles(state, u"\u0420\u0415\u0414\u041a\u041e\u0421\u0422\u042c"_s);
}
void BM_GrepRareNonAsciiWord(benchmark::State &state)
{
    grepWord(state, u"\u0420\u0415\u0414\u041a\u041e\u0421\u0422\u042c"_s);
}
void BM_SearchFilesCommonWord(benchmark::State &state)
{
    searchFiles(state, u"common"_s);
}
void BM_GrepCommonWord(benchmark::State &state)
{
    grepWord(state, u"common"_s);
}
void BM_ListFiles(benchmark::State &state)
{
    const Tree &t = tree();
    for (auto _ : state) {
        QString result =
            ReadingTools::listFiles(std::nullopt, t.root, {}, LocalToolExecutor::skippedFolders(), {});
        benchmark::DoNotOptimize(result);
    }
}
} // namespace

BENCHMARK(BM_SearchFilesRareWord)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GrepRareWord)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchFilesRareNonAsciiWord)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GrepRareNonAsciiWord)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchFilesCommonWord)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GrepCommonWord)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListFiles)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    return runWithRatios(argc, argv,
                         {{"search_files, rare word (every file read)", "BM_SearchFilesRareWord", "BM_GrepRareWord",
                           "grep -ril"},
                          {"search_files, rare word without ASCII", "BM_SearchFilesRareNonAsciiWord",
                           "BM_GrepRareNonAsciiWord", "grep -ril"},
                          {"search_files, common word (stops at 80 hits)", "BM_SearchFilesCommonWord",
                           "BM_GrepCommonWord", "grep -ril"}});
}
