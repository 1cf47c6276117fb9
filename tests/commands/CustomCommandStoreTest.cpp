/*
 * Tests how a user's own commands are kept in the settings as one JSON list. A store reads the
 * list when it is built and writes it back on each save or delete, so a second store on the same
 * settings shows what really reached them. The tests put damaged text under the key directly to
 * check that what cannot be read is skipped, yet not lost at the next write.
 */
#include "commands/CustomCommand.h"
#include "platform/UserDefaults.h"
#include "support/TestEnvironment.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The settings key the store reads, repeated here so tests can plant or remove stored text behind
// its back.
const QString key = u"custom_slash_commands"_s;

// Fills in instructions as well, so that the record can be read back after it is stored.
CustomCommand named(const QString &name, const QString &summary = u"Does a thing"_s)
{
    CustomCommand command;
    command.name = name;
    command.summary = summary;
    command.instructions = u"Do it."_s;
    return command;
}

QStringList names(const CustomCommandStore &store)
{
    QStringList result;
    for (const auto &command : store.commands())
        result.append(command.name);
    return result;
}

class CustomCommandStoreTest : public ::testing::Test
{
protected:
    // Must be declared before the settings: members are built in this order, and the settings
    // file's path comes from this folder.
    testsupport::TempHome home;
    UserDefaults defaults{home.file(u"defaults.conf"_s)};
};

TEST_F(CustomCommandStoreTest, TheFortyFirstDropsTheOldestAndAReplacementKeepsItsPlace)
{
    CustomCommandStore store(defaults);
    // Save returns false for a new name and true when it replaces one, as c10 does below.
    for (int i = 1; i <= 41; ++i)
        EXPECT_FALSE(store.save(named(u"c%1"_s.arg(i))));
    ASSERT_EQ(store.commands().size(), CustomCommandStore::limit);
    EXPECT_EQ(store.commands().constFirst().name, u"c2"_s);
    EXPECT_EQ(store.commands().constLast().name, u"c41"_s);

    EXPECT_TRUE(store.save(named(u"c10"_s, u"Changed"_s)));
    // After c1 is dropped, c2 is at index 0, so c10 is at index 8, and a replacement stays there.
    EXPECT_EQ(store.commands().at(8).name, u"c10"_s);
    EXPECT_EQ(store.commands().at(8).summary, u"Changed"_s);

    CustomCommandStore reread(defaults);
    EXPECT_EQ(names(reread), names(store));
    EXPECT_EQ(reread.commands().at(8).summary, u"Changed"_s);
}

TEST_F(CustomCommandStoreTest, DeletingAnUnknownNameStillWritesTheList)
{
    CustomCommandStore store(defaults);
    store.save(named(u"tidy"_s));
    // With the stored text gone, the one record found at the end can only have come from the
    // store's own list, written out by the delete.
    defaults.remove(key);
    store.deleteNamed(u"nothing-here"_s);
    const auto data = defaults.data(key);
    ASSERT_TRUE(data);
    EXPECT_EQ(QJsonDocument::fromJson(*data).array().size(), 1);
}

// A record that does not read costs only itself: the others stay, and what was stored is kept
// aside before the first write that leaves anything out.
TEST_F(CustomCommandStoreTest, AnUnreadableRecordIsSkippedAndTheStoredTextKeptAside)
{
    const QString aside = u"custom_slash_commands.unread"_s;
    const QJsonObject good = named(u"tidy"_s).toJson();
    // The second record has a name and nothing else, which is too little for a command.
    const QByteArray oneBad =
        QJsonDocument(QJsonArray{good, QJsonObject{{u"name"_s, u"broken"_s}}}).toJson(QJsonDocument::Compact);
    const struct {
        const char *name;
        QByteArray stored;
        QStringList read;
    } rows[] = {
        {"one bad record among good ones", oneBad, {u"tidy"_s}},
        {"not a list at all", "{\"tidy\": true}", {}},
        {"not JSON", "[{\"name\": ", {}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // The rows share one settings file, so a copy left by the row before would hide whether
        // this one makes its own.
        defaults.remove(aside);
        defaults.set(key, row.stored);

        CustomCommandStore store(defaults);
        EXPECT_EQ(names(store), row.read);
        // Reading alone writes nothing.
        EXPECT_EQ(defaults.data(key), row.stored);
        EXPECT_FALSE(defaults.contains(aside));

        store.save(named(u"fresh"_s));
        // The copy holds the stored bytes exactly, damaged parts included.
        EXPECT_EQ(defaults.data(aside), row.stored);
        CustomCommandStore reread(defaults);
        EXPECT_EQ(names(reread), row.read + QStringList{u"fresh"_s});

        // Kept once: later writes of the list as read leave it alone.
        defaults.set(aside, QByteArray("earlier"));
        // This store read a list with nothing unreadable in it, so its write has nothing to set
        // aside and must not replace the older copy.
        reread.deleteNamed(u"fresh"_s);
        EXPECT_EQ(defaults.data(aside), QByteArray("earlier"));
    }
}

TEST_F(CustomCommandStoreTest, ACreationDateNoClockCanHoldReadsLikeOneOfTheWrongType)
{
    // The number is seconds since the start of 2001 in UTC: 1.5 gives 00:00:01.500 that day, and
    // -86400 gives the day before. Times are held in 64-bit milliseconds, which end near 9.22e18;
    // 9.3e15 seconds is 9.3e18 milliseconds and no longer fits.
    const struct {
        const char *name;
        QJsonValue created;
        std::optional<QDateTime> read;
    } rows[] = {
        {"an ordinary date", 1.5, QDateTime(QDate(2001, 1, 1), QTime(0, 0, 1, 500), Qt::UTC)},
        {"before 2001", -86400.0, QDateTime(QDate(2000, 12, 31), QTime(0, 0), Qt::UTC)},
        {"text", u"yesterday"_s, std::nullopt},
        {"1e16 seconds", 1e16, std::nullopt},
        {"-1e16 seconds", -1e16, std::nullopt},
        {"1e300 seconds", 1e300, std::nullopt},
        {"just past the last millisecond", 9.3e15, std::nullopt},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // The rest of the record is valid, so the date alone decides whether it is read.
        QJsonObject stored = named(u"tidy"_s).toJson();
        stored[u"created"_s] = row.created;
        defaults.set(key, QJsonDocument(QJsonArray{stored}).toJson(QJsonDocument::Compact));
        const CustomCommandStore store(defaults);
        // A date that cannot be held costs the whole record, just as text in its place does.
        if (!row.read) {
            EXPECT_TRUE(store.commands().isEmpty());
            continue;
        }
        ASSERT_EQ(store.commands().size(), 1);
        EXPECT_EQ(store.commands().first().created, *row.read);
    }
}

} // namespace
