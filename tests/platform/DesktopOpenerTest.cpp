/*
 * Checks which URLs DesktopOpener lets through and what open does with them. Two tests hand the
 * opener a launch function, or an empty one, so no other program starts. The last uses the default
 * opener with a script named xdg-open put first on PATH, which writes down the arguments it
 * received. That script runs at its own pace, so the test polls for its answer before reading it.
 */
#include "platform/DesktopOpener.h"

#include "code/ScopedEnv.h"
#include "support/Await.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QList>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
struct UrlRow {
    const char *name;
    QUrl url;
    bool allowed;
};

TEST(DesktopOpener, HandsOutOnlyWebPagesMailAndLocalFiles)
{
    const QList<UrlRow> rows{
        {"https page", QUrl(u"https://example.org/a?b=c"_s), true},
        {"https upper-case scheme", QUrl(u"HTTPS://example.org/"_s), true},
        {"mail address", QUrl(u"mailto:someone@example.org"_s), true},
        {"local file", QUrl::fromLocalFile(u"/tmp/notes with spaces.md"_s), true},
        {"plain http", QUrl(u"http://example.org/"_s), false},
        {"https without a host", QUrl(u"https:///path"_s), false},
        {"empty mailto", QUrl(u"mailto:"_s), false},
        {"file on another host", QUrl(u"file://server/share/x"_s), false},
        {"javascript", QUrl(u"javascript:alert(1)"_s), false},
        {"another app's scheme", QUrl(u"vantry-evil://run?cmd=rm"_s), false},
        {"ftp", QUrl(u"ftp://example.org/file"_s), false},
        {"relative path", QUrl(u"notes.md"_s), false},
        {"empty", QUrl(), false},
    };
    for (const UrlRow &row : rows) {
        SCOPED_TRACE(row.name);
        QList<QUrl> launched;
        DesktopOpener opener([&launched](const QUrl &url) {
            launched.append(url);
            return true;
        });
        EXPECT_EQ(DesktopOpener::allows(row.url), row.allowed);
        EXPECT_EQ(opener.open(row.url), row.allowed);
        // An allowed URL reaches the launch function exactly once and unchanged. For a refused one
        // the list stays empty: returning false after launching would not pass.
        EXPECT_EQ(launched, row.allowed ? QList<QUrl>{row.url} : QList<QUrl>{});
    }
}

TEST(DesktopOpener, SaysSoWhenNothingTookTheUrl)
{
    DesktopOpener opener([](const QUrl &) { return false; });
    EXPECT_FALSE(opener.open(QUrl(u"https://example.org/"_s)));
    // Without a launch function, open answers false, the same as when a launch fails.
    EXPECT_FALSE(DesktopOpener(DesktopOpener::Launch{}).open(QUrl(u"https://example.org/"_s)));
}

// The system launch without a GUI platform starts xdg-open from PATH with the URL as one
// argument: shell characters in a file name reach it as they are and run nothing.
TEST(DesktopOpener, StartsXdgOpenWithTheUrlAsItsOneArgument)
{
    testsupport::TempHome home;
    const QString bin = home.file(u"bin"_s);
    const QString seen = home.file(u"seen.txt"_s);
    const QString ran = home.file(u"ran"_s);
    ASSERT_TRUE(QDir().mkpath(bin));
    {
        QFile script(bin + u"/xdg-open"_s);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // The script writes "count|first argument" to a .part file and then renames it. seen.txt
        // therefore appears complete, and the wait for its existence cannot catch a half-written
        // answer.
        script.write(u"#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > \"%1.part\" && mv \"%1.part\" \"%1\"\n"_s.arg(seen).toUtf8());
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // The folder goes in front so that this xdg-open is found first; the rest of PATH stays
    // because the script needs mv.
    ScopedEnv path("PATH", QFile::encodeName(bin) + ':' + qgetenv("PATH"));
    // The file name holds a space, a semicolon and a touch command that names the marker file
    // `ran`.
    const QUrl url = QUrl::fromLocalFile(home.file(u"a b;touch %1"_s.arg(ran)));

    EXPECT_TRUE(DesktopOpener().open(url));
    ASSERT_TRUE(testsupport::waitUntil([&seen] { return QFile::exists(seen); }));
    QFile answer(seen);
    ASSERT_TRUE(answer.open(QIODevice::ReadOnly));
    // "1|" stands for exactly one argument, and the space in the name arrives as %20.
    EXPECT_EQ(QString::fromUtf8(answer.readAll()), u"1|"_s + url.toString(QUrl::FullyEncoded));
    EXPECT_FALSE(QFile::exists(ran));
}
} // namespace
