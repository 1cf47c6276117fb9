#include "store/ModelContainer.h"
#include "store/StoredConversation.h"
#include "store/StoredMessage.h"

#include "support/TestEnvironment.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
constexpr int messagesPerRound = 1500;

// Starts the writer and, once it has begun its `saves`-th save, kills it with SIGKILL the moment a
// second connection finds the write lock taken, that is while the writer is inside its
// transaction. Gives the round it was saving.
int killInsideASave(const QString &path, int saves)
{
    QProcess writer;
    writer.start(QStringLiteral(VANTRY_STORE_WRITER), {path, QString::number(messagesPerRound)});
    if (!writer.waitForStarted())
        return -1;
    QByteArray seen;
    while (seen.count("saving ") < saves) {
        if (!writer.waitForReadyRead(30000))
            return -1;
        seen += writer.readAllStandardOutput();
    }
    const qsizetype at = seen.lastIndexOf("saving ") + 7;
    const int round = seen.mid(at, seen.indexOf('\n', at) - at).toInt();
    {
        QSqlDatabase probe = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"probe"_s);
        probe.setDatabaseName(path);
        probe.setConnectOptions(u"QSQLITE_BUSY_TIMEOUT=0"_s);
        probe.open();
        QElapsedTimer patience;
        patience.start();
        for (;;) {
            QSqlQuery begin(probe);
            if (!begin.exec(u"BEGIN IMMEDIATE"_s)) {
                writer.kill();
                break;
            }
            QSqlQuery(probe).exec(u"ROLLBACK"_s);
            if (patience.hasExpired(30000)) {
                writer.kill();
                writer.waitForFinished();
                return -1;
            }
        }
        probe.close();
    }
    QSqlDatabase::removeDatabase(u"probe"_s);
    writer.waitForFinished();
    return round;
}
} // namespace

TEST(StoreCrash, AKilledSaveLeavesEitherTheOldOrTheNewState)
{
    testsupport::TempHome home;
    const QString path = home.file(u"Vantry.store"_s);
    // Each run goes on from the last committed round; kill it at different depths.
    for (const int saves : {1, 3, 2, 4}) {
        SCOPED_TRACE(saves);
        const int round = killInsideASave(path, saves);
        ASSERT_GT(round, 0);

        ModelContainer container(StoreConfiguration{path}); // opens: the file is readable
        ModelContext &context = container.mainContext();
        const auto conversations = context.fetch<StoredConversation>();
        int counter = -1;
        QList<int> rounds;
        for (const auto &conversation : conversations) {
            if (conversation->syncSource() == u"counter"_s) {
                counter = conversation->title().toInt();
                continue;
            }
            rounds.append(conversation->title().mid(6).toInt());
            // A round's messages are there all together or not at all.
            EXPECT_EQ(conversation->messages().size(), messagesPerRound) << conversation->title().toStdString();
        }
        ASSERT_GE(counter, 0);
        // The kill landed inside the transaction of `round`: none of it is there.
        EXPECT_EQ(counter, round - 1);
        // The counter and the rounds were saved together: rounds 1..counter and no other.
        QList<int> expected;
        for (int i = 1; i <= counter; ++i)
            expected.append(i);
        std::sort(rounds.begin(), rounds.end());
        EXPECT_EQ(rounds, expected);

        QSqlDatabase check = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"integrity"_s);
        check.setDatabaseName(path);
        ASSERT_TRUE(check.open());
        {
            QSqlQuery integrity(check);
            ASSERT_TRUE(integrity.exec(u"PRAGMA integrity_check"_s) && integrity.next());
            EXPECT_EQ(integrity.value(0).toString(), u"ok"_s);
        }
        check.close();
        check = QSqlDatabase();
        QSqlDatabase::removeDatabase(u"integrity"_s);
    }
}
