/*
 * Checks how the terminal program is found and asked for its version, and what the mail and
 * download links contain. The program tests write small shell scripts into a temporary folder and
 * query those, so they need no installed copy. A search with no fitting candidate gives an empty
 * optional, and so does a version query that fails or runs out of time, which makes these cases
 * ordinary answers rather than errors.
 */
#include "code/TerminalApp.h"

#include "ScopedEnv.h"
#include "support/Await.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using testsupport::awaitTask;

namespace {
// A small executable script standing in for the terminal app.
QString fakeProgram(const QTemporaryDir &folder, const QString &name, const QByteArray &body)
{
    const QString path = folder.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\n" + body + '\n');
    file.close();
    // A file made by open has no execute bit, and without one the script could be neither accepted
    // as a candidate nor started.
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}
} // namespace

TEST(TerminalApp, FindsTheFirstExecutableCandidate)
{
    QTemporaryDir folder;
    const QString missing = folder.filePath(u"missing"_s);
    const QString plainFile = folder.filePath(u"plain"_s);
    QFile(plainFile).open(QIODevice::WriteOnly);
    QDir(folder.path()).mkdir(u"a-folder"_s);
    const QString program = fakeProgram(folder, u"vantry"_s, "echo 1.0");

    // Three near misses: a path that isn't there, a file with no execute bit, and a folder, which
    // does have execute bits but is no program.
    EXPECT_FALSE(TerminalApp::installedPath({missing, plainFile, folder.filePath(u"a-folder"_s)}));
    EXPECT_EQ(TerminalApp::installedPath({missing, plainFile, program}), program);
    // The real candidates, in order, never name this desktop application.
    const QStringList candidates = TerminalApp::candidates();
    ASSERT_EQ(candidates.size(), 3);
    EXPECT_TRUE(candidates.at(0).endsWith(u"/.local/bin/vantry"_s));
    EXPECT_EQ(candidates.at(1), u"/usr/local/bin/vantry"_s);
    EXPECT_EQ(candidates.at(2), u"/usr/bin/vantry"_s);
}

TEST(TerminalApp, VersionOnlyFromAProgramThatPrintsOneAndSucceeds)
{
    QTemporaryDir folder;
    // Only the program that never ends meets the time limit: on a busy machine a shell can take
    // longer than that just to start.
    const struct {
        const char *name;
        QByteArray body;
        std::chrono::milliseconds limit;
        // Output alone is not enough: "fails" prints the same version as "prints" but exits with
        // 3, so it yields nothing. For "prints" the answer is standard output with its outer
        // spaces trimmed, without the "oops" sent to standard error.
        std::optional<QString> expected;
    } cases[] = {
        {"prints", "echo '  vantry 2.4.1  '; echo oops >&2", 30s, u"vantry 2.4.1"_s},
        {"silent", "exit 0", 30s, std::nullopt},
        {"fails", "echo 'vantry 2.4.1'; exit 3", 30s, std::nullopt},
        {"hangs", "echo 'vantry 2.4.1'; exec sleep 30", 500ms, std::nullopt},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        const QString program = fakeProgram(folder, QString::fromLatin1(row.name), row.body);
        // The 60s wait is longer than the longest row limit, 30s, so a slow program is ended by
        // the limit under test and not by the helper.
        auto result = awaitTask(TerminalApp::version(program, row.limit), 60s);
        ASSERT_TRUE(result.ok()) << result.errorText().toStdString();
        EXPECT_EQ(*result.value, row.expected);
    }
    // A program that can't be started is an empty answer inside a task that itself succeeds.
    auto missing = awaitTask(TerminalApp::version(folder.filePath(u"none"_s), 500ms), 10s);
    ASSERT_TRUE(missing.ok());
    EXPECT_FALSE(*missing.value);
}

TEST(CodeLinks, MailLinkEncodesSubjectAndBody)
{
    const ScopedEnv address("SupportAddress", QByteArray("help@vantry.test"));
    const std::optional<QUrl> url = CodeLinks::mail(u"Bug: a & b = c?"_s, u"Line one\nLine #2 + 100% \u00E9"_s);
    ASSERT_TRUE(url);
    EXPECT_EQ(url->scheme(), u"mailto"_s);
    EXPECT_EQ(url->path(), u"help@vantry.test"_s);
    const QString encoded = url->toString(QUrl::FullyEncoded);
    // An unescaped & would begin a new field and an unescaped # a fragment. Spaces must become %20
    // rather than +, the line feed becomes %0A, and é becomes its two UTF-8 bytes, %C3%A9.
    EXPECT_EQ(encoded,
              u"mailto:help@vantry.test?subject=Bug%3A%20a%20%26%20b%20%3D%20c%3F"
              u"&body=Line%20one%0ALine%20%232%20%2B%20100%25%20%C3%A9"_s);
    const QUrlQuery query(*url);
    EXPECT_EQ(query.queryItemValue(u"subject"_s, QUrl::FullyDecoded), u"Bug: a & b = c?"_s);
    EXPECT_EQ(query.queryItemValue(u"body"_s, QUrl::FullyDecoded), u"Line one\nLine #2 + 100% \u00E9"_s);
}

TEST(TerminalApp, DownloadPageParsesAndEndsInItsFragment)
{
    const QUrl page = TerminalApp::downloadPage();
    EXPECT_TRUE(page.isValid());
    EXPECT_EQ(page.fragment(), u"download"_s);
}
