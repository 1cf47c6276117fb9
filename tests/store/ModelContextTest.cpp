/*
 * Pins down how a ModelContext keeps objects in memory, rows in an SQLite file and the work of
 * other connections in step. The tests insert, change or delete objects through the context, then
 * compare what fetches return with what raw SQL finds in the tables, which tells pending changes
 * from committed ones. The store is opened again where a result must come from the file instead of
 * from objects already held. Further tests cover failing saves, foreign changes, a disk flush that
 * runs later, and locks between writers.
 */
#include "StoreFixture.h"

#include "support/Await.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QSqlError>
#include <QSqlQuery>

#include <functional>
#include <future>
#include <thread>

using namespace Qt::StringLiterals;

namespace {
class ModelContextTest : public StoreFixture
{
protected:
    // Returns a list because an id need not be unique. No order is asked for, so tests that index
    // the result rely on rows coming in the order they were made.
    QList<std::shared_ptr<StoredConversation>> byId(const QUuid &id)
    {
        FetchDescriptor descriptor;
        descriptor.predicate = {{StoredConversation::Id, FetchCondition::Equal, storevalue::fromUuid(id)}};
        return context().fetch<StoredConversation>(descriptor);
    }

    QStringList newestTitles(qsizetype limit)
    {
        FetchDescriptor descriptor;
        // The false asks for descending order, which puts the latest time first.
        descriptor.sortBy = {{StoredConversation::UpdatedAt, false}};
        descriptor.limit = limit;
        QStringList titles;
        const auto rows = context().fetch<StoredConversation>(descriptor);
        for (const auto &row : rows)
            titles.append(row->title());
        return titles;
    }
};
} // namespace

TEST_F(ModelContextTest, FetchesSeePendingInsertsAndTwoSavesMakeOneRow)
{
    const auto conversation = insertConversation(u"draft"_s);
    ASSERT_EQ(byId(conversation->id()).size(), 1);
    EXPECT_EQ(byId(conversation->id()).constFirst(), conversation);
    EXPECT_TRUE(context().hasChanges());
    // The table is still empty, so the fetches above were answered from the pending objects.
    EXPECT_EQ(count(u"stored_conversation"_s), 0);

    context().save();
    EXPECT_FALSE(context().hasChanges());
    conversation->setTitle(u"named"_s);
    // The conversation has its row by now, so the next save must update that row and insert only
    // the message.
    insertMessage(conversation, u"hello"_s, 0);
    context().save();
    context().save(); // nothing pending: writes nothing

    EXPECT_EQ(count(u"stored_conversation"_s), 1);
    EXPECT_EQ(count(u"stored_message"_s), 1);
    reopen();
    const auto rows = context().fetch<StoredConversation>();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.constFirst()->title(), u"named"_s);
    EXPECT_EQ(rows.constFirst()->messages().size(), 1);
}

TEST_F(ModelContextTest, OneRowHasOneObjectAndIdsMayRepeat)
{
    const auto first = insertConversation(u"first"_s);
    // The twin shares only the UUID and the two times. What tells the rows apart is the row key,
    // persistentID, which each object has after the save.
    auto twin = std::make_shared<StoredConversation>(first->id(), u"twin"_s, first->createdAt(), first->updatedAt());
    context().insert(twin);
    context().save();
    const auto fetched = byId(first->id());
    ASSERT_EQ(fetched.size(), 2);
    EXPECT_EQ(fetched[0], first); // the same object, by row
    EXPECT_EQ(fetched[1], twin);
    EXPECT_NE(first->persistentID(), twin->persistentID());

    reopen();
    const auto again = byId(first->id());
    ASSERT_EQ(again.size(), 2);
    EXPECT_EQ(again[0]->title(), u"first"_s); // rows in the order they were made
    // The list still holds the objects of the first fetch, so another fetch must hand out the same
    // pointer and not build a second object for the row.
    EXPECT_EQ(byId(first->id())[0], again[0]);
}

TEST_F(ModelContextTest, FetchesJudgeChangedRowsByTheirValuesInMemory)
{
    // One base time with offsets in whole seconds fixes the order of the rows and leaves no ties.
    const QDateTime t = QDateTime::currentDateTimeUtc();
    std::shared_ptr<StoredConversation> rows[4];
    for (int i = 0; i < 4; ++i) {
        rows[i] = insertConversation(u"c%1"_s.arg(i));
        rows[i]->setUpdatedAt(t.addSecs(i));
    }
    context().save();
    EXPECT_EQ(newestTitles(2), (QStringList{u"c3"_s, u"c2"_s}));

    rows[0]->setUpdatedAt(t.addSecs(10)); // unsaved: now the newest
    context().deleteObject(rows[3]);      // unsaved delete
    auto fresh = insertConversation(u"fresh"_s);
    fresh->setUpdatedAt(t.addSecs(5));
    // The stored rows alone would give c3 and c2. In memory c0 stands at t+10, fresh at t+5 and c2
    // at t+2, while c3 is deleted. A limit applied to the stored rows before the pending changes
    // would miss both c0 and fresh.
    EXPECT_EQ(newestTitles(2), (QStringList{u"c0"_s, u"fresh"_s}));
    EXPECT_EQ(newestTitles(10), (QStringList{u"c0"_s, u"fresh"_s, u"c2"_s, u"c1"_s}));

    rows[1]->setTitle(u"renamed"_s);
    FetchDescriptor byTitle;
    byTitle.predicate = {{StoredConversation::Title, FetchCondition::Equal, u"c1"_s}};
    // The table still holds the title c1 for this row, so a search that trusted the database would
    // find it here and miss it under its new name.
    EXPECT_TRUE(context().fetch<StoredConversation>(byTitle).isEmpty());
    byTitle.predicate = {{StoredConversation::Title, FetchCondition::Equal, u"renamed"_s}};
    EXPECT_EQ(context().fetch<StoredConversation>(byTitle), (QList<std::shared_ptr<StoredConversation>>{rows[1]}));

    // Absent values: only Equal/NotEqual with none match them.
    FetchDescriptor unsynced;
    unsynced.predicate = {{StoredConversation::SyncAccount, FetchCondition::Equal, QVariant()}};
    // The four are c0, c1, c2 and fresh; c3 was deleted above, and none of the others has an
    // account yet.
    EXPECT_EQ(context().fetch<StoredConversation>(unsynced).size(), 4);
    rows[2]->setSyncAccount(u"acct"_s);
    unsynced.predicate = {{StoredConversation::SyncAccount, FetchCondition::NotEqual, QVariant()}};
    EXPECT_EQ(context().fetch<StoredConversation>(unsynced), (QList<std::shared_ptr<StoredConversation>>{rows[2]}));
}

// Values read without objects agree with the objects' values, rows and order, whatever is pending.
TEST_F(ModelContextTest, FetchedValuesAreThoseOfTheFetchedObjects)
{
    const QDateTime t = QDateTime::currentDateTimeUtc();
    std::shared_ptr<StoredConversation> rows[3];
    for (int i = 0; i < 3; ++i) {
        rows[i] = insertConversation(u"c%1"_s.arg(i));
        rows[i]->setUpdatedAt(t.addSecs(i));
    }
    rows[1]->setSyncAccount(u"acct"_s);
    context().save();

    FetchDescriptor newest;
    newest.sortBy = {{StoredConversation::UpdatedAt, false}};
    newest.limit = 3;
    // The columns of the fetched values follow this list, which is why the comparison below can
    // use one index for both.
    const QList<int> attributes{StoredConversation::Title, StoredConversation::UpdatedAt, StoredConversation::SyncAccount};
    struct Step {
        const char *name;
        std::function<void()> change;
    };
    // The steps build on each other, and changes stay pending until the last step saves them. By
    // then the order is c0 at t+10, fresh at t+5 and c1 at t+1.
    const Step steps[] = {
        {"only stored rows", [] {}},
        {"another connection's change", [this] { sql(u"UPDATE stored_conversation SET title = 'outside' WHERE title = 'c0'"_s); }},
        {"a pending change that sorts a row first", [&] { rows[0]->setUpdatedAt(t.addSecs(10)); }},
        {"a pending insert", [&] { insertConversation(u"fresh"_s)->setUpdatedAt(t.addSecs(5)); }},
        {"a pending delete", [&] { context().deleteObject(rows[2]); }},
        {"all of it saved", [this] { context().save(); }},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        // The values are read before the objects, so this call has to notice an outside change by
        // itself; after the object fetch the context would already know of it.
        const FetchedValues values = context().fetchValues(StoredConversation::entityDescription(), newest, attributes);
        const auto objects = context().fetch<StoredConversation>(newest);
        ASSERT_EQ(values.size(), objects.size());
        for (qsizetype row = 0; row < objects.size(); ++row) {
            EXPECT_EQ(values.keys[row], objects[row]->persistentID());
            for (qsizetype column = 0; column < attributes.size(); ++column) {
                const QVariant &object = objects[row]->value(attributes[column]);
                EXPECT_EQ(values.at(row, column), object) << row << ", " << column;
                // Absence is compared separately, because only c1 has an account and the other
                // rows must report none.
                EXPECT_EQ(values.at(row, column).isNull(), object.isNull()) << row << ", " << column;
            }
        }
    }
}

TEST_F(ModelContextTest, AFailedSaveWritesNothingAndKeepsTheChangesPending)
{
    const auto stored = insertConversation(u"stored"_s);
    context().save();
    // The database refuses message rows, as a full disk or a broken file would.
    sql(u"CREATE TRIGGER refuse BEFORE INSERT ON stored_message BEGIN SELECT RAISE(ABORT, 'refused'); END"_s);

    stored->setTitle(u"changed"_s);
    const auto fresh = insertConversation(u"fresh"_s);
    insertMessage(fresh, u"hi"_s, 0);
    try {
        context().save();
        FAIL() << "the save should fail";
    } catch (const PersistenceError &error) {
        // The text given to RAISE in the trigger must come through as the description of the
        // error.
        EXPECT_EQ(error.errorDescription(), u"refused"_s);
    }
    // The changed title and the new conversation could both have been written before the message
    // was refused. Finding one row with its old title shows that the whole save was rolled back.
    EXPECT_EQ(count(u"stored_conversation"_s), 1);
    {
        QSqlQuery title(other());
        title.exec(u"SELECT title FROM stored_conversation"_s);
        ASSERT_TRUE(title.next());
        EXPECT_EQ(title.value(0).toString(), u"stored"_s);
    }
    EXPECT_TRUE(context().hasChanges());
    // The object has no row, so it must not carry a row key either; with one, a later save could
    // take it for stored and update a row that does not exist.
    EXPECT_EQ(fresh->persistentID(), std::nullopt);
    EXPECT_EQ(newestTitles(5).size(), 2);

    sql(u"DROP TRIGGER refuse"_s);
    // Nothing is changed again before this call: the edits kept from the failed save are what gets
    // written now.
    context().save();
    EXPECT_EQ(count(u"stored_conversation"_s), 2);
    EXPECT_EQ(count(u"stored_message"_s), 1);
    EXPECT_TRUE(fresh->persistentID().has_value());
}

TEST_F(ModelContextTest, ChangesOfAnotherConnectionReachTheNextRead)
{
    const auto conversation = insertConversation(u"mine"_s);
    insertMessage(conversation, u"one"_s, 0);
    context().save();
    // Reads the message list before the other connection writes, so that the count of 2 further
    // down shows a list already in use being brought up to date.
    ASSERT_EQ(conversation->messages().size(), 1);

    // The message table refers to a conversation by its row key and not by its UUID, so the raw
    // insert needs this value. It is present because the conversation has been saved.
    const qint64 key = *conversation->persistentID();
    sql(u"UPDATE stored_conversation SET title = 'theirs'"_s);
    sql(u"INSERT INTO stored_message (id, role_raw, content, position, created_at, conversation) "
        "VALUES ('6E0A1E4C-2B1D-4F7C-9E53-2D4B5C6A7F80', 'assistant', 'two', 1, 0, %1)"_s.arg(key));
    // The first call reports the foreign commits and takes note of them; the second finds nothing
    // newer and says so.
    EXPECT_TRUE(context().noteExternalChanges());
    EXPECT_FALSE(context().noteExternalChanges());
    EXPECT_EQ(conversation->messages().size(), 2);
    EXPECT_EQ(context().fetch<StoredConversation>().constFirst()->title(), u"theirs"_s);
    EXPECT_EQ(conversation->title(), u"theirs"_s); // the same object, refreshed

    // Our own saves are not external changes.
    conversation->setTitle(u"mine again"_s);
    context().save();
    EXPECT_FALSE(context().noteExternalChanges());
}

// Statements are kept prepared between reads; none may keep a read of the database open, or
// another process's writes would stay unseen and its log could never be folded back.
TEST_F(ModelContextTest, KeptStatementsLeaveNoReadOpen)
{
    const auto first = insertConversation(u"first"_s);
    context().save();
    // The second round repeats the same queries, so it runs on statements kept from the first.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(newestTitles(1), QStringList{u"first"_s});
        EXPECT_EQ(byId(first->id()).size(), 1);
        context().noteExternalChanges();
    }
    // The small updated_at makes this row older than the first one, so it comes last in the list
    // at the end.
    sql(u"INSERT INTO stored_conversation (id, title, created_at, updated_at) "
        "VALUES ('6E0A1E4C-2B1D-4F7C-9E53-2D4B5C6A7F81', 'theirs', 0, 9)"_s);
    QSqlQuery checkpoint(other());
    // A TRUNCATE checkpoint can finish only when no connection still reads from the log. The first
    // column of its result is 1 if it was blocked and 0 if it went through.
    ASSERT_TRUE(checkpoint.exec(u"PRAGMA wal_checkpoint(TRUNCATE)"_s) && checkpoint.next());
    EXPECT_EQ(checkpoint.value(0).toInt(), 0); // not blocked by a reader
    checkpoint.finish();
    EXPECT_EQ(newestTitles(5), (QStringList{u"first"_s, u"theirs"_s}));
}

TEST_F(ModelContextTest, WritesAreObservable)
{
    const auto conversation = insertConversation();
    context().save();
    // Set up after the save, so that signals from the insert are not counted.
    QSignalSpy changed(&context(), &ModelContext::objectChanged);
    conversation->setTitle(u"new"_s);
    conversation->setTitle(u"new"_s); // same value: no news
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed[0][0].value<PersistentModel *>(), conversation.get());
    EXPECT_EQ(changed[0][1].toInt(), int(StoredConversation::Title));

    context().save();
    sql(u"UPDATE stored_conversation SET title = 'from elsewhere'"_s);
    (void)context().fetch<StoredConversation>();
    // The fetch finds the title changed by the other connection and announces it for the object
    // already held. One signal more makes two, so the save in between added none.
    ASSERT_EQ(changed.size(), 2);
    EXPECT_EQ(changed[1][1].toInt(), int(StoredConversation::Title));
}

TEST_F(ModelContextTest, DeletingBeforeTheFirstSaveLeavesNoRow)
{
    const auto conversation = insertConversation();
    insertMessage(conversation, u"x"_s, 0);
    // Neither object has a row yet. Deleting the conversation must take its pending message along,
    // or the save would write a message that belongs to nothing.
    context().deleteObject(conversation);
    EXPECT_TRUE(conversation->isDeleted());
    EXPECT_TRUE(context().fetch<StoredMessage>().isEmpty());
    context().save();
    EXPECT_EQ(count(u"stored_conversation"_s), 0);
    EXPECT_EQ(count(u"stored_message"_s), 0);
}

TEST_F(ModelContextTest, OpensDurablyAndSweepsFilesThatNoRowNames)
{
    const auto conversation = insertConversation();
    const auto message = insertMessage(conversation, u"picture"_s, 0);
    message->setImageData(QByteArray("png bytes"));
    context().save();
    // For image data, value() gives the name of the file that holds the bytes, while imageData()
    // gives the bytes themselves.
    const QString named = message->value(StoredMessage::ImageData).toString();
    const QDir external(path + u".external"_s);
    ASSERT_TRUE(external.exists(named));

    // Left behind by a save killed before its commit, and by a deletion cut short.
    for (const QString &stray : {u"5A0E9C1E-0000-4000-8000-000000000001"_s, named + u".Xy12ab"_s}) {
        QFile file(external.filePath(stray));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    reopen();
    // Hidden files are listed too, so a leftover with a leading dot would also be noticed.
    EXPECT_EQ(external.entryList(QDir::Files | QDir::Hidden), QStringList{named});
    EXPECT_EQ(context().fetch<StoredMessage>().constFirst()->imageData(), QByteArray("png bytes"));

    // Every commit reaches the disk before it counts.
    const QStringList connections = QSqlDatabase::connectionNames().filter(u"vantry-store-"_s);
    ASSERT_EQ(connections.size(), 1);
    // The synchronous setting belongs to a connection, not to the file, so it must be asked on the
    // store's own connection. The false only looks that connection up without opening it.
    QSqlQuery synchronous(QSqlDatabase::database(connections.constFirst(), false));
    ASSERT_TRUE(synchronous.exec(u"PRAGMA synchronous"_s) && synchronous.next());
    EXPECT_EQ(synchronous.value(0).toInt(), 2); // FULL
}

// A save whose disk flush runs on a worker thread is seen at once, here and by another
// connection; what may only follow a flush (removing the files of deleted data, didSave) waits for
// it, or for the next ordinary save, whose flush takes every commit before it too.
TEST_F(ModelContextTest, ASaveFlushedLaterIsSeenAtOnceAndItsFilesGoOnceItIsOnDisk)
{
    struct FlushLaterCase {
        const char *name;
        bool ordinarySaveMeanwhile;
    };
    const FlushLaterCase cases[] = {{"flushed by its worker", false}, {"flushed by an ordinary save", true}};
    for (const FlushLaterCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Both cases run on the same store, so each uses its own title to keep its rows apart in
        // the counts below.
        const QString title = QString::fromLatin1(c.name);
        const auto pictured = insertConversation(title);
        const auto message = insertMessage(pictured, u"picture"_s, 0);
        message->setImageData(QByteArray("png bytes"));
        context().save();
        const QString file = path + u".external/"_s + message->value(StoredMessage::ImageData).toString();
        ASSERT_TRUE(QFile::exists(file));

        // Set up after the first save, whose own didSave must not be counted.
        QSignalSpy saved(&context(), &ModelContext::didSave);
        context().deleteObject(pictured);
        const auto fresh = insertConversation(title + u" again"_s);
        context().save(ModelContext::Flush::Later);
        // The argument is placed behind FROM, so a WHERE condition can travel with the table name.
        EXPECT_EQ(count(u"stored_conversation WHERE title = '"_s + title + u"'"_s), 0);
        EXPECT_EQ(count(u"stored_conversation WHERE title = '"_s + title + u" again'"_s), 1);
        EXPECT_EQ(byId(fresh->id()).value(0), fresh);
        // The deletion is committed but perhaps not on disk yet. Were the file removed now, a
        // power failure could bring the row back without its picture.
        EXPECT_TRUE(QFile::exists(file));
        EXPECT_TRUE(saved.isEmpty());
        if (c.ordinarySaveMeanwhile) {
            fresh->setTitle(title + u" renamed"_s);
            context().save();
            // Checked as soon as the call returns, with no waiting: the ordinary save must itself
            // finish what the earlier one left open.
            EXPECT_FALSE(QFile::exists(file));
            EXPECT_FALSE(saved.isEmpty());
        }
        ASSERT_TRUE(testsupport::waitUntil([this] { return context().flushed().isFinished(); }));
        EXPECT_FALSE(QFile::exists(file));
        EXPECT_FALSE(saved.isEmpty());
        // The worker's folding of the log into the database is no one else's change.
        EXPECT_FALSE(context().noteExternalChanges());
    }
    // Ordinary saves flush at their commit again.
    const QStringList connections = QSqlDatabase::connectionNames().filter(u"vantry-store-"_s);
    ASSERT_EQ(connections.size(), 1);
    QSqlQuery synchronous(QSqlDatabase::database(connections.constFirst(), false));
    ASSERT_TRUE(synchronous.exec(u"PRAGMA synchronous"_s) && synchronous.next());
    EXPECT_EQ(synchronous.value(0).toInt(), 2); // FULL
    synchronous.finish();
    ASSERT_TRUE(synchronous.exec(u"PRAGMA wal_autocheckpoint"_s) && synchronous.next());
    // A value of zero or less would mean that the log is no longer folded into the database
    // automatically and could grow without limit.
    EXPECT_GT(synchronous.value(0).toInt(), 0);
}

TEST(ModelContainerRace, TwoOpenersOfAFreshFileBothUseIt)
{
    testsupport::TempHome home;
    const QString path = home.file(u"Vantry.store"_s);
    // Tells the main thread that the schema has been made and the write lock is held, so the
    // container is never opened too early.
    std::promise<void> holding;
    // The other process has made the schema but not committed it when we first look at the file;
    // it commits while we wait for the lock.
    std::thread other([&path, &holding] {
        {
            // A Qt database connection may be used only in the thread that made it, so it is
            // created, used and removed here. The inner block ends the handle before
            // removeDatabase is called.
            QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"racer"_s);
            db.setDatabaseName(path);
            db.open();
            QSqlQuery(db).exec(u"PRAGMA journal_mode = WAL"_s);
            // IMMEDIATE takes the write lock at once instead of at the first statement that
            // writes.
            QSqlQuery(db).exec(u"BEGIN IMMEDIATE"_s);
            const QStringList statements = StoreSchema::creationStatements();
            for (const QString &statement : statements)
                QSqlQuery(db).exec(statement);
            holding.set_value();
            // Long enough for the opener to read the empty file and start waiting for the lock.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            QSqlQuery(db).exec(u"COMMIT"_s);
            db.close();
        }
        QSqlDatabase::removeDatabase(u"racer"_s);
    });
    holding.get_future().wait();
    // A failure is kept and judged after join(), because destroying a thread that was not joined
    // would end the whole program.
    std::optional<QString> failure;
    try {
        ModelContainer container(StoreConfiguration{path});
        // Opening alone would not prove much; the insert and save show that the tables made by the
        // other side can be used.
        container.mainContext().insert(std::make_shared<StoredConversation>());
        container.mainContext().save();
    } catch (const PersistenceError &error) {
        failure = error.detail();
    }
    other.join();
    EXPECT_EQ(failure, std::nullopt);
}

TEST_F(ModelContextTest, LockForSaveHoldsOtherWritersOffUntilTheNextSaveEnds)
{
    struct LockCase {
        const char *name;
        bool changes;
    };
    const LockCase cases[] = {{"a save that writes", true}, {"a save with nothing to write", false}};
    // Without a timeout a blocked write fails at once. Otherwise it would wait for a lock that
    // this same thread gives up only further down.
    side.sql(u"PRAGMA busy_timeout = 0"_s);
    for (const LockCase &c : cases) {
        SCOPED_TRACE(c.name);
        const auto conversation = insertConversation(QString::fromLatin1(c.name));
        context().save();
        context().lockForSave();
        QSqlQuery write(side.database());
        const QString rename = u"UPDATE stored_conversation SET custom_title = 'from the side'"_s;
        EXPECT_FALSE(write.exec(rename)); // the lock is held
        const QString locked = u"written under the lock: "_s + QString::fromLatin1(c.name);
        if (c.changes)
            conversation->setTitle(locked);
        // In the second case nothing has changed since the last save, yet this call must still
        // give the lock back.
        context().save();
        EXPECT_TRUE(write.exec(rename)) << write.lastError().text().toStdString();
        // The title was set only in the case with changes, so one row is expected there and none
        // in the other.
        EXPECT_EQ(count(u"stored_conversation WHERE title = '"_s + locked + u"'"_s), c.changes ? 1 : 0);
    }
}
