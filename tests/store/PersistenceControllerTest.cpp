/*
 * Checks how a PersistenceController opens its store, what it does when the file cannot be used,
 * and when it announces changes made by others. Most tests build a controller on a path in a
 * temporary home and prove by storing one conversation that its container works, on disk or in
 * memory. Notices of outside changes pass through a wait that starts again with each change; one
 * test steps this wait by hand and others let it run. The last test compares the tables of a new
 * file with the schema's description.
 */
#include "store/PersistenceController.h"

#include "store/StoredConversation.h"

#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {
// A database that some other program made, by one statement.
void foreignDatabase(const QString &path, const QString &statement)
{
    {
        // The handle lives in an inner block because removeDatabase expects that no QSqlDatabase
        // object still uses the connection.
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"foreign"_s);
        db.setDatabaseName(path);
        ASSERT_TRUE(db.open());
        ASSERT_TRUE(QSqlQuery(db).exec(statement));
        db.close();
    }
    QSqlDatabase::removeDatabase(u"foreign"_s);
}

class PersistenceControllerTest : public ::testing::Test
{
protected:
    // Gives an empty array when the path cannot be opened, as with a folder, so the comparison of
    // before and after also works for that case.
    QByteArray readAll(const QString &file)
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    void write(const QString &file, const QByteArray &bytes)
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    // Saves one conversation and reads it back through the controller's main context.
    static bool storesAConversation(PersistenceController &controller)
    {
        ModelContext &context = controller.container().mainContext();
        context.insert(std::make_shared<StoredConversation>());
        context.save();
        // Asks for exactly one row, so it holds only for a store that was empty before.
        return context.fetch<StoredConversation>().size() == 1;
    }

    testsupport::TempHome home;
    const QString path = home.file(u"support/Vantry.store"_s);
};
} // namespace

TEST_F(PersistenceControllerTest, OpensTheStoreOnDiskAndSaysSoOnce)
{
    // Starts before the controller is built, since the lines to be checked are logged while it is
    // constructed.
    testsupport::LogCapture log;
    PersistenceController controller(StoreConfiguration{path});
    EXPECT_EQ(controller.storageProblem(), std::nullopt);
    // Comparing with a list of one line also checks that the line was logged only once.
    EXPECT_EQ(log.matching(u"[Store] local store ready \u2014 "_s + path), QStringList{u"[Store] local store ready \u2014 "_s + path});
    EXPECT_TRUE(log.matching(u"could not open"_s).isEmpty());
    EXPECT_TRUE(storesAConversation(controller));
    EXPECT_TRUE(QFile::exists(path));
}

TEST_F(PersistenceControllerTest, AnUnusableStoreFallsBackToMemoryAndLeavesTheFileAlone)
{
    struct Row {
        const char *name;
        std::function<void(const QString &)> prepare;
    };
    const Row rows[] = {
        {"garbage file", [this](const QString &p) { write(p, QByteArray(4096, 'x')); }},
        {"folder in the way", [](const QString &p) { QDir().mkpath(p); }},
        {"another kind of database", [](const QString &p) { foreignDatabase(p, u"CREATE TABLE notes (text TEXT)"_s); }},
        {"newer schema version", [](const QString &p) { foreignDatabase(p, u"PRAGMA user_version = 2000000"_s); }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Each row starts from an empty folder. Otherwise the folder made at the store's path by
        // the second row would keep the third from creating its database there.
        QDir(home.file(u"support"_s)).removeRecursively();
        QDir().mkpath(home.file(u"support"_s));
        row.prepare(path);
        const QByteArray before = readAll(path);

        testsupport::LogCapture log;
        PersistenceController controller(StoreConfiguration{path});
        ASSERT_TRUE(controller.storageProblem().has_value());
        EXPECT_FALSE(controller.storageProblem()->isEmpty());
        // The reason for the failure stands between this beginning and the ending checked below,
        // and one failure must give just one such line.
        const QStringList failures = log.matching(u"[Store] could not open the store ("_s);
        ASSERT_EQ(failures.size(), 1);
        EXPECT_TRUE(failures.constFirst().endsWith(u"). Using memory for this session."_s));
        EXPECT_TRUE(log.matching(u"local store ready"_s).isEmpty());
        EXPECT_TRUE(storesAConversation(controller)); // the run goes on, in memory
        // The user's data may still be of use to another program or a newer version, so the file
        // must be the same byte for byte after the fallback.
        EXPECT_EQ(readAll(path), before);
    }
    // The file's own text reaches the user for a file that is no database.
    QDir(home.file(u"support"_s)).removeRecursively();
    QDir().mkpath(home.file(u"support"_s));
    write(path, QByteArray(4096, 'x'));
    PersistenceController garbage(StoreConfiguration{path});
    EXPECT_EQ(garbage.storageProblem(), u"file is not a database"_s);
}

TEST_F(PersistenceControllerTest, ABurstOfRemoteChangesIsAnnouncedOnceAfterTheLast)
{
    // The application's own wait, stepped by hand. Three changes 0.1 s apart: the one notice
    // comes 0.4 s after the third, so at 0.5 s (when a wait counted from the first change would
    // have ended) none has come.
    PersistenceController controller(StoreConfiguration{path});
    Countdown &delay = controller.noticeDelay();
    ASSERT_EQ(delay.interval(), 400ms);
    // From here on the wait moves only through advance(), so the result does not depend on how
    // fast the machine is.
    delay.handDriven();
    QSignalSpy announced(&controller, &PersistenceController::storeDidChangeExternally);
    controller.noteRemoteChange();
    delay.advance(100ms);
    controller.noteRemoteChange();
    delay.advance(100ms);
    controller.noteRemoteChange();
    // This reaches 500 ms, with the last change at 200 ms: 300 ms of its wait are over and 100 ms
    // remain. The next step leaves 1 ms, and the one after it completes the 400 ms.
    delay.advance(300ms);
    EXPECT_TRUE(announced.isEmpty());
    delay.advance(99ms);
    EXPECT_TRUE(announced.isEmpty());
    delay.advance(1ms);
    ASSERT_EQ(announced.size(), 1);
    EXPECT_TRUE(announced[0].isEmpty());
    // A long time without changes must bring no second notice. Handling events then gives any
    // notice still in the queue its chance to appear.
    delay.advance(1h);
    QCoreApplication::processEvents();
    EXPECT_EQ(announced.size(), 1);

    // A wait that has run out can be started again, so a later change gets its own notice.
    controller.noteRemoteChange();
    delay.advance(400ms);
    EXPECT_EQ(announced.size(), 2);
}

TEST_F(PersistenceControllerTest, TheNoticeComesByItselfAfterTheWait)
{
    PersistenceController controller(StoreConfiguration{path}, 20ms);
    QSignalSpy announced(&controller, &PersistenceController::storeDidChangeExternally);
    // No events are handled between the two calls, so they form one burst and lead to a single
    // notice.
    controller.noteRemoteChange();
    controller.noteRemoteChange();
    // Returns as soon as the signal comes; the five seconds are only an upper limit for a slow
    // machine.
    ASSERT_TRUE(announced.wait(5000));
    EXPECT_EQ(announced.size(), 1);
}

TEST_F(PersistenceControllerTest, WithoutApplicationSupportTheStoreLivesInMemory)
{
    // A home under a plain file: no folder can be made there.
    const QString blocker = home.file(u"blocker"_s);
    write(blocker, "not a folder");
    const QByteArray savedHome = qgetenv("HOME");
    const QByteArray savedData = qgetenv("XDG_DATA_HOME");
    // Both variables must point below the plain file: XDG_DATA_HOME is used when it is set, and
    // HOME is what the path falls back on.
    qputenv("HOME", (blocker + u"/home"_s).toLocal8Bit());
    qputenv("XDG_DATA_HOME", (blocker + u"/data"_s).toLocal8Bit());
    const QString storePath = PersistenceController::defaultStorePath();
    // Put back before the first check, so that the rest of this test and the tests after it find
    // the usual home.
    qputenv("HOME", savedHome);
    qputenv("XDG_DATA_HOME", savedData);

    EXPECT_EQ(storePath, QString());
    PersistenceController controller(StoreConfiguration{storePath});
    EXPECT_TRUE(controller.container().configuration().isStoredInMemoryOnly());
    // The store was configured for memory from the start, so there is no problem to report, unlike
    // when a file fails to open.
    EXPECT_EQ(controller.storageProblem(), std::nullopt);
    EXPECT_TRUE(storesAConversation(controller));
}

TEST_F(PersistenceControllerTest, AnotherWritersChangeIsAnnouncedButOurOwnIsNot)
{
    PersistenceController controller(StoreConfiguration{path}, 50ms);
    QSignalSpy announced(&controller, &PersistenceController::storeDidChangeExternally);
    EXPECT_TRUE(storesAConversation(controller));
    // Waits ten times the delay of 50 ms for a notice that must not come; wait() returns false
    // when the time is up.
    EXPECT_FALSE(announced.wait(500));

    {
        // A connection of its own, unknown to the controller, plays the part of another running
        // instance.
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"second-instance"_s);
        db.setDatabaseName(path);
        ASSERT_TRUE(db.open());
        ASSERT_TRUE(QSqlQuery(db).exec(u"UPDATE stored_conversation SET title = 'elsewhere'"_s));
        db.close();
    }
    QSqlDatabase::removeDatabase(u"second-instance"_s);
    // Nobody calls noteRemoteChange here, so the controller has to notice the commit by itself.
    EXPECT_TRUE(announced.wait(5000));
    EXPECT_EQ(controller.container().mainContext().fetch<StoredConversation>().constFirst()->title(),
              u"elsewhere"_s);
}

TEST(StoreSchema, HoldsThreeModelsAtVersionOneAndTheTablesMatchThem)
{
    EXPECT_EQ(StoreSchema::version.text(), u"1.0.0"_s);
    const auto entities = StoreSchema::entities();
    ASSERT_EQ(entities.size(), 3u);
    EXPECT_STREQ(entities[0]->name, "StoredConversation");
    EXPECT_STREQ(entities[1]->name, "StoredMessage");
    EXPECT_STREQ(entities[2]->name, "CloudTask");
    // Encoding and decoding must undo each other, because the version is kept in the file as a
    // single number.
    EXPECT_EQ(StoreSchema::decodedVersion(StoreSchema::encodedVersion({1, 0, 0})), (SchemaVersion{1, 0, 0}));

    testsupport::TempHome home;
    ModelContainer container(StoreConfiguration{home.file(u"schema.store"_s)});
    QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"schema-check"_s);
    db.setDatabaseName(home.file(u"schema.store"_s));
    ASSERT_TRUE(db.open());
    for (const EntityDescription *entity : entities) {
        SCOPED_TRACE(entity->name);
        QSqlQuery columns(db);
        ASSERT_TRUE(columns.exec(u"PRAGMA table_info(%1)"_s.arg(QLatin1String(entity->table))));
        QStringList found;
        while (columns.next())
            found.append(columns.value(1).toString());
        // The row key pk is no described attribute but comes first in each table. The lists are
        // compared in order, so a column in the wrong place fails as well as a missing one.
        QStringList expected{u"pk"_s};
        for (const auto &attribute : entity->attributes)
            expected.append(QLatin1String(attribute.column));
        EXPECT_EQ(found, expected);
    }
    QSqlQuery version(db);
    version.exec(u"PRAGMA user_version"_s);
    ASSERT_TRUE(version.next());
    EXPECT_EQ(StoreSchema::decodedVersion(version.value(0).toInt()), StoreSchema::version);
    db.close();
    // Lets go of the connection first, as this db, unlike those in the tests above, is not
    // confined to an inner block.
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(u"schema-check"_s);
}
