/*
 * Checks a settings store that holds typed values under string keys, mostly by setting them
 * through one instance and reading them through a second one opened on the same path. Lookups
 * answer with an optional, and change signals are counted against the calls made. The fixture
 * supplies a temporary home and a file path in it, while the last test passes an empty path and
 * looks for stray files.
 */
#include "platform/UserDefaults.h"

#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {
class UserDefaultsTest : public ::testing::Test
{
protected:
    testsupport::TempHome home;
    // Must stay below home: members are initialised in order of declaration, and this path is
    // asked of home.
    QString file = home.file(QStringLiteral("defaults.conf"));
};
} // namespace

TEST_F(UserDefaultsTest, TypedValuesSurviveAReopen)
{
    {
        UserDefaults defaults(file);
        defaults.set(QStringLiteral("app_mode"), QStringLiteral("code"));
        defaults.set(QStringLiteral("voduzo_mode_chosen"), true);
        defaults.set(QStringLiteral("count"), 42);
        defaults.set(QStringLiteral("ratio"), 0.25);
        // The length is given because the bytes begin with a zero, where a length found by
        // scanning would stop at once.
        defaults.set(QStringLiteral("blob"), QByteArray("\x00\x01{}", 4));
        defaults.set(QStringLiteral("list"), QStringList{QStringLiteral("a"), QStringLiteral("b")});
    }
    UserDefaults defaults(file);
    EXPECT_EQ(defaults.string(QStringLiteral("app_mode")), QStringLiteral("code"));
    EXPECT_EQ(defaults.boolean(QStringLiteral("voduzo_mode_chosen")), true);
    EXPECT_EQ(defaults.integer(QStringLiteral("count")), 42);
    EXPECT_EQ(defaults.number(QStringLiteral("ratio")), 0.25);
    EXPECT_EQ(defaults.data(QStringLiteral("blob")), QByteArray("\x00\x01{}", 4));
    EXPECT_EQ(defaults.stringList(QStringLiteral("list")), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
}

TEST_F(UserDefaultsTest, MissingOrMistypedValuesGiveNone)
{
    UserDefaults defaults(file);
    defaults.set(QStringLiteral("word"), QStringLiteral("hello"));
    EXPECT_EQ(defaults.string(QStringLiteral("missing")), std::nullopt);
    // "hello" reads as neither a number nor a boolean, and the answer is no value, which a caller
    // can tell from a stored 0 or false.
    EXPECT_EQ(defaults.integer(QStringLiteral("word")), std::nullopt);
    EXPECT_EQ(defaults.boolean(QStringLiteral("word")), std::nullopt);
    EXPECT_FALSE(defaults.contains(QStringLiteral("missing")));
}

TEST_F(UserDefaultsTest, NotifiesOnlyRealChanges)
{
    UserDefaults defaults(file);
    QSignalSpy spy(&defaults, &UserDefaults::valueChanged);
    defaults.set(QStringLiteral("k"), 1);
    defaults.set(QStringLiteral("k"), 1);
    defaults.set(QStringLiteral("k"), 2);
    defaults.remove(QStringLiteral("k"));
    defaults.remove(QStringLiteral("k"));
    // Five calls give three signals: the first set, the change from 1 to 2 and the first remove.
    // This asserts, since reading the first signal from an empty spy would be invalid.
    ASSERT_EQ(spy.count(), 3);
    EXPECT_EQ(spy.at(0).at(0).toString(), QStringLiteral("k"));
}

TEST_F(UserDefaultsTest, ListsOfEveryLengthComeBackAsLists)
{
    const QVariantList lists[] = {{}, {QByteArray("one")}, {QByteArray("one"), QByteArray("two")}};
    for (const QVariantList &list : lists) {
        SCOPED_TRACE(list.size());
        {
            UserDefaults defaults(file);
            defaults.set(QStringLiteral("grants"), list);
        }
        UserDefaults defaults(file);
        EXPECT_EQ(defaults.list(QStringLiteral("grants")), list);
    }
    UserDefaults defaults(file);
    // An absent key gives no value, unlike the stored empty list of the first round, which comes
    // back as a list.
    EXPECT_EQ(defaults.list(QStringLiteral("missing")), std::nullopt);
}

TEST_F(UserDefaultsTest, WithoutAFileValuesStayInMemory)
{
    // A home that is a file: no settings folder can be made.
    QFile blocker(home.file(QStringLiteral("not-a-folder")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    qputenv("HOME", blocker.fileName().toLocal8Bit());
    EXPECT_EQ(UserDefaults::sharedFilePath(), QString());

    // Taken before the store exists and compared after it is destroyed, so a file written at
    // either end of its life would show.
    const QStringList before = QDir(QDir::currentPath()).entryList(QDir::Files | QDir::Hidden);
    {
        UserDefaults defaults{QString()};
        QSignalSpy spy(&defaults, &UserDefaults::valueChanged);
        defaults.set(QStringLiteral("k"), QStringLiteral("v"));
        EXPECT_EQ(defaults.string(QStringLiteral("k")), QStringLiteral("v"));
        EXPECT_EQ(defaults.keys(), QStringList{QStringLiteral("k")});
        defaults.remove(QStringLiteral("k"));
        EXPECT_FALSE(defaults.contains(QStringLiteral("k")));
        EXPECT_EQ(spy.count(), 2);
        // Leaves a value in the store as it is destroyed, so the destructor is covered too.
        defaults.set(QStringLiteral("k"), QStringLiteral("v"));
    }
    EXPECT_EQ(QDir(QDir::currentPath()).entryList(QDir::Files | QDir::Hidden), before);
    EXPECT_FALSE(QFile::exists(QStringLiteral("/defaults.conf")));
}
