#include "code/GitChanges.h"
#include "core/EscapedNames.h"
#include "ScopedEnv.h"
#include "support/Await.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using testsupport::awaitTask;

namespace {
// A real repository in a temporary folder, with its own HOME so that no user setting leaks in.
class GitChangesTest : public testing::Test
{
protected:
    QTemporaryDir dir;
    QString root = QFileInfo(dir.path()).canonicalFilePath();
    QString repo = root + u"/repo"_s;
    ScopedEnv home{"HOME", QFile::encodeName(root)};
    ScopedEnv flatpak{"FLATPAK_ID", std::nullopt};
    ScopedEnv snap{"SNAP", std::nullopt};

    void SetUp() override
    {
        ASSERT_TRUE(QDir().mkpath(repo));
        git({u"init"_s, u"-q"_s});
        git({u"config"_s, u"user.name"_s, u"Test"_s});
        git({u"config"_s, u"user.email"_s, u"test@example.com"_s});
    }

    void git(const QStringList &arguments) const
    {
        QProcess process;
        process.setWorkingDirectory(repo);
        process.start(u"git"_s, arguments);
        ASSERT_TRUE(process.waitForFinished(30'000));
        ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    }

    void write(const QString &relative, const QByteArray &content) const
    {
        const QString path = repo + u'/' + relative;
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }

    void commitAll() const
    {
        git({u"add"_s, u"-A"_s});
        git({u"commit"_s, u"-q"_s, u"-m"_s, u"start"_s});
    }

    std::optional<GitChanges::Pending> pending(const QString &folder) const
    {
        auto result = awaitTask(GitChanges::pending(folder));
        EXPECT_TRUE(result.ok()) << result.errorText().toStdString();
        return result.value ? *result.value : std::nullopt;
    }

    QString untracked(int maxFiles, qint64 maxBytes) const
    {
        auto result = awaitTask(GitChanges::untracked(repo, maxFiles, maxBytes));
        EXPECT_TRUE(result.ok()) << result.errorText().toStdString();
        return result.value.value_or(QString());
    }
};

TEST_F(GitChangesTest, FolderOutsideARepositoryHasNothingPending)
{
    const QString plain = root + u"/plain"_s;
    ASSERT_TRUE(QDir().mkpath(plain));
    EXPECT_FALSE(pending(plain));
    EXPECT_EQ(awaitTask(GitChanges::isRepository(plain)).value, false);
    EXPECT_EQ(awaitTask(GitChanges::isRepository(repo)).value, true);
}

TEST_F(GitChangesTest, CleanRepositoryHasEmptyDiffAndStatus)
{
    write(u"a.txt"_s, "one\n");
    commitAll();
    EXPECT_EQ(pending(repo), (GitChanges::Pending{QString(), QString()}));
}

TEST_F(GitChangesTest, StagedUnstagedUntrackedBinaryAndSecretFiles)
{
    write(u"staged.txt"_s, "old\n");
    write(u"unstaged.txt"_s, "old\n");
    commitAll();
    write(u"staged.txt"_s, "new staged\n");
    git({u"add"_s, u"staged.txt"_s});
    write(u"unstaged.txt"_s, "new unstaged\n");
    write(u"src/three.txt"_s, "a\nb\nc\n");
    write(u"empty.txt"_s, "");
    write(u"image.bin"_s, QByteArray("PNG\0\1\2", 6));
    write(u".env.local"_s, "TOKEN=secret-value\n");
    write(u"CERT.PEM"_s, "-----BEGIN PRIVATE KEY-----\n");
    write(u"big.txt"_s, QByteArray(150'000, 'x'));

    const auto changes = pending(repo);
    ASSERT_TRUE(changes);
    const QString &diff = changes->diff;
    EXPECT_TRUE(changes->status.contains(u"M  staged.txt"_s));
    EXPECT_TRUE(changes->status.contains(u" M unstaged.txt"_s));
    EXPECT_TRUE(changes->status.contains(u"?? .env.local"_s));
    // Staged first, then unstaged, then untracked.
    EXPECT_LT(diff.indexOf(u"+new staged"_s), diff.indexOf(u"+new unstaged"_s));
    EXPECT_LT(diff.indexOf(u"+new unstaged"_s), diff.indexOf(u"new file, not yet tracked by git"_s));

    EXPECT_TRUE(diff.contains(u"diff --git a/src/three.txt b/src/three.txt\nnew file, not yet tracked by git\n"
                              "--- /dev/null\n+++ b/src/three.txt\n@@ -0,0 +1,3 @@\n+a\n+b\n+c\n"_s));
    EXPECT_TRUE(diff.contains(u"+++ b/empty.txt\n@@ -0,0 +1,0 @@\n"_s));
    EXPECT_TRUE(diff.contains(u"b/image.bin\nnew file, not yet tracked by git\n[not shown: 6 bytes, not text]\n"_s));
    EXPECT_TRUE(diff.contains(u"b/.env.local\nnew file, not yet tracked by git\n"
                              "[not shown: it may hold keys or passwords]\n"_s));
    EXPECT_TRUE(diff.contains(u"b/CERT.PEM\nnew file, not yet tracked by git\n"
                              "[not shown: it may hold keys or passwords]\n"_s));
    EXPECT_TRUE(diff.contains(u"b/big.txt\nnew file, not yet tracked by git\n[not shown: 150000 bytes, too large]\n"_s));
    EXPECT_FALSE(diff.contains(u"secret-value"_s));
    EXPECT_FALSE(diff.contains(u"PRIVATE KEY"_s));
}

// Names git quotes (bytes that are not UTF-8, a line feed, a byte-order mark, a backslash, a quote)
// come out as the app shows names, never in git's octal, and each of two twins is picked by its
// own bytes, however its shown name is typed.
TEST_F(GitChangesTest, PathsAreShownAsTheAppShowsNamesAndPickedByTheirBytes)
{
    const QByteArray top = QFile::encodeName(repo) + '/';
    const QList<QByteArray> names{"caf\xE9.txt", "caf\\xE9.txt",  "nl\nname.txt", "nl\\nname.txt",
                                  "\xEF\xBB\xBF" "bom.txt", "\\uFEFFbom.txt", "q\"uote.txt"};
    const QByteArray untrackedName = "new\xE9.txt";
    // The temporary folder cannot remove names it reads as other names.
    const auto removeOddNames = qScopeGuard([&] {
        for (const QByteArray &name : names + QList<QByteArray>{untrackedName})
            ::unlink((top + name).constData());
    });
    const auto put = [&top](const QByteArray &name, const QByteArray &content) {
        QFile file;
        const int fd = ::open((top + name).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_TRUE(fd >= 0 && file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle));
        file.write(content);
    };
    for (const QByteArray &name : names)
        put(name, "one\n");
    commitAll();
    for (const QByteArray &name : names)
        put(name, "two\n");
    put(untrackedName, "fresh\n");

    const auto changes = pending(repo);
    ASSERT_TRUE(changes);
    const QString &diff = changes->diff;
    for (const QByteArray &name : names) {
        const QString shown = text::escapedName(name);
        SCOPED_TRACE(shown.toStdString());
        EXPECT_TRUE(diff.contains(u"diff --git a/"_s + shown + u" b/"_s + shown + u"\n"_s)) << diff.toStdString();
        EXPECT_TRUE(diff.contains(u"--- a/"_s + shown + u"\n+++ b/"_s + shown + u"\n"_s));
        EXPECT_TRUE(changes->status.contains(u" M "_s + shown + u'\n')) << changes->status.toStdString();
        const QString picked = GitChanges::only(shown, diff);
        EXPECT_EQ(picked.count(u"diff --git"_s), 1) << picked.toStdString();
        EXPECT_TRUE(picked.startsWith(u"diff --git a/"_s + shown + u" b/"_s + shown + u'\n')) << picked.toStdString();
    }
    EXPECT_TRUE(diff.contains(u"diff --git a/new\\xE9.txt b/new\\xE9.txt\nnew file, not yet tracked by git\n"
                              "--- /dev/null\n+++ b/new\\xE9.txt\n@@ -0,0 +1,1 @@\n+fresh\n"_s))
        << diff.toStdString();
    EXPECT_TRUE(changes->status.contains(u"?? new\\xE9.txt"_s)) << changes->status.toStdString();
    EXPECT_FALSE(diff.contains(u"\\351"_s)) << diff.toStdString();
    EXPECT_FALSE(diff.contains(u"\"a/"_s)) << diff.toStdString();

    // The mark typed raw, or its escape in either letter case, names the same file.
    const QString bomSection = GitChanges::only(u"\\uFEFFbom.txt"_s, diff);
    for (const QString &typed : {u"\uFEFFbom.txt"_s, u"\\ufeffbom.txt"_s})
        EXPECT_EQ(GitChanges::only(typed, diff), bomSection) << typed.toStdString();
    EXPECT_EQ(GitChanges::only(u"caf\\351.txt"_s, diff), u"(no changes in caf\\351.txt)"_s);
}

TEST_F(GitChangesTest, UntrackedFilesStopAtTheFileAndByteLimits)
{
    for (int i = 0; i < 250; ++i)
        write(u"f%1.txt"_s.arg(i, 3, 10, QChar(u'0')), "x\n");
    const QString limited = untracked(200, 300'000);
    EXPECT_EQ(limited.count(u"new file, not yet tracked by git"_s), 200);
    EXPECT_TRUE(limited.endsWith(u"\n[50 more untracked files not shown]\n"_s));

    // Bytes: the file that reaches the limit is still shown whole, then the rest is counted.
    const QString byBytes = untracked(200, 5);
    EXPECT_EQ(byBytes.count(u"new file, not yet tracked by git"_s), 3);
    EXPECT_TRUE(byBytes.endsWith(u"\n[247 more untracked files not shown]\n"_s));
}

TEST_F(GitChangesTest, UntrackedLinkLeadingOutsideIsNotShown)
{
    write(u"../outside.txt"_s, "private\n");
    ASSERT_TRUE(QFile::link(root + u"/outside.txt"_s, repo + u"/link.txt"_s));
    const QString listing = untracked(200, 300'000);
    EXPECT_TRUE(listing.contains(u"b/link.txt\nnew file, not yet tracked by git\n"
                                 "[not shown: outside the folder, or private]\n"_s));
}

TEST_F(GitChangesTest, MissingOrHangingGitIsAClearError)
{
    const QString bin = root + u"/bin"_s;
    ASSERT_TRUE(QDir().mkpath(bin));
    {
        ScopedEnv path("PATH", QFile::encodeName(bin));
        QStringList status = GitChanges::git() + QStringList{u"status"_s};
        auto missing = awaitTask(GitChanges::run(status, repo));
        ASSERT_TRUE(missing.threw<GitError>());
        // Asking whether it is a repository says so too, rather than that it is not one.
        const auto probed = awaitTask(GitChanges::isRepository(repo));
        EXPECT_TRUE(probed.threw<GitError>());
        EXPECT_EQ(probed.errorText(), missing.errorText());
        EXPECT_EQ(missing.errorText(), u"Git isn't installed on this computer, so Vantry can't read the project's "
                                       "changes. Install git and try again."_s);
    }
    QFile script(bin + u"/git"_s);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\nexec sleep 30\n");
    script.close();
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    ScopedEnv path("PATH", QFile::encodeName(bin) + ":/usr/bin:/bin");
    QStringList command = GitChanges::git() + QStringList{u"status"_s};
    auto hanging = awaitTask(GitChanges::run(command, repo, std::chrono::milliseconds(300)));
    ASSERT_TRUE(hanging.threw<GitError>());
    EXPECT_TRUE(hanging.errorText().startsWith(u"Git didn't answer within"_s));
}

TEST_F(GitChangesTest, SandboxedBuildNeverRunsGit)
{
    ScopedEnv sandboxed("FLATPAK_ID", QByteArray("app.vantry.Vantry"));
    EXPECT_FALSE(pending(repo));
}

TEST(GitChanges, SecretLookingNames)
{
    const struct {
        const char *path;
        bool secret;
    } rows[] = {
        {".env", true},           {"config/.env.production", true}, {".ENV", true},
        {".envrc", false},        {"id_rsa", true},                 {"keys/id_ed25519.pub", true},
        {"id_ecdsa_work", true},  {".netrc", true},                 {".npmrc", true},
        {".pypirc", true},        {".git-credentials", true},       {"aws/credentials", true},
        {"credentials.json", true}, {"credentials.yaml", false},    {"server.PEM", true},
        {"tls.key", true},        {"cert.p12", true},               {"a.pfx", true},
        {"release.keystore", true}, {"store.jks", true},            {"putty.ppk", true},
        {"keyboard.txt", false},  {"monkey", false},                {"src/main.cpp", false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.path);
        EXPECT_EQ(GitChanges::looksSecret(QString::fromUtf8(row.path)), row.secret);
    }
}

TEST(GitChanges, ClipCutsAtTheLimitInCharacters)
{
    const QString exact(40'000, u'x');
    EXPECT_EQ(GitChanges::clip(exact, 40'000), exact);
    EXPECT_EQ(GitChanges::clip(exact + u'y', 40'000), exact + u"\n[diff cut short at 40000 characters]"_s);
    EXPECT_EQ(GitChanges::clip(u"👍🏽👍🏽👍🏽"_s, 2), u"👍🏽👍🏽\n[diff cut short at 2 characters]"_s);
}

TEST(GitChanges, OnlyKeepsTheSectionsOfExactlyThatFile)
{
    const QString diff = u"preamble\n"
                         "diff --git a/a.c b/a.c\n-old\n+new\n"
                         "diff --git a/data.c b/data.c\n+data\n"
                         "diff --git a/b.h b/b.h\n+b\n"
                         "diff --git a/a.cpp b/a.cpp\n+cpp\n"
                         "diff --git a/src/a.c b/src/a.c\n+src\n"
                         "diff --git a/old.c b/new.c\n+moved\n"
                         "diff --git \"a/sp ace.c\" \"b/sp ace.c\"\n+quoted"_s;
    struct Row {
        QString file;
        QString kept;
    };
    const QList<Row> rows{
        {u"a.c"_s, u"diff --git a/a.c b/a.c\n-old\n+new"_s},
        {u"b.h"_s, u"diff --git a/b.h b/b.h\n+b"_s},
        {u"src/a.c"_s, u"diff --git a/src/a.c b/src/a.c\n+src"_s},
        {u"old.c"_s, u"diff --git a/old.c b/new.c\n+moved"_s},
        {u"new.c"_s, u"diff --git a/old.c b/new.c\n+moved"_s},
        {u"sp ace.c"_s, u"diff --git \"a/sp ace.c\" \"b/sp ace.c\"\n+quoted"_s},
        {u"c"_s, u"(no changes in c)"_s},
        {u"README.md"_s, u"(no changes in README.md)"_s},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.file.toStdString());
        EXPECT_EQ(GitChanges::only(row.file, diff), row.kept);
    }
}
} // namespace

// A cloned repository is untrusted: its filter drivers, external diff and pager never run for us.
TEST_F(GitChangesTest, RepositoryFiltersExternalDiffAndPagerNeverRun)
{
    write(u".gitattributes"_s, "*.txt filter=mark diff=mark\n*.dat filter=proc\n");
    write(u"a.txt"_s, "one\n");
    write(u"b.dat"_s, "one\n");
    commitAll();
    const QString marker = root + u"/marker"_s;
    const QString touch = u"sh -c 'echo ran >> \"%1\"; cat'"_s.arg(marker);
    for (const QString &key : {u"filter.mark.clean"_s, u"filter.mark.smudge"_s, u"filter.proc.process"_s,
                               u"diff.mark.command"_s, u"diff.mark.textconv"_s, u"diff.external"_s, u"core.pager"_s})
        git({u"config"_s, key, touch});
    git({u"config"_s, u"filter.mark.required"_s, u"true"_s});
    git({u"config"_s, u"filter.proc.required"_s, u"true"_s});
    write(u"a.txt"_s, "two\n");
    write(u"b.dat"_s, "two\n");
    // A fresh index entry makes git look at the contents again.
    QFile::remove(repo + u"/.git/index"_s);
    git({u"-c"_s, u"filter.mark.clean="_s, u"-c"_s, u"filter.mark.required=false"_s, u"-c"_s,
         u"filter.proc.process="_s, u"-c"_s, u"filter.proc.required=false"_s, u"reset"_s, u"-q"_s});

    const auto changes = pending(repo);
    ASSERT_TRUE(changes);
    EXPECT_TRUE(changes->status.contains(u" M a.txt"_s));
    EXPECT_TRUE(changes->diff.contains(u"+two"_s));
    EXPECT_EQ(awaitTask(GitChanges::isRepository(repo)).value, true);
    EXPECT_FALSE(QFileInfo::exists(marker)) << "a repository command ran";
}
