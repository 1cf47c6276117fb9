#include "store/ModelContainer.h"
#include "store/StoredConversation.h"
#include "store/StoredMessage.h"

#include "support/TestEnvironment.h"

#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <gtest/gtest.h>

#include <csignal>

using namespace Qt::StringLiterals;

namespace {
constexpr int messagesPerRound = 1500;

// Whether the process has stopped for SIGSTOP (a signal takes effect a moment after it is sent).
bool stopped(qint64 pid)
{
    QFile stat(u"/proc/%1/stat"_s.arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true; // gone
    const QByteArray line = stat.readAll();
    // The state follows the command name, which is in parentheses.
    return line.mid(line.lastIndexOf(')') + 2, 1) == "T";
}

// Starts the writer and, once it has begun its `saves`-th save, kills it with SIGKILL the moment a
// second connection finds the write lock taken, that is while the writer is inside a transaction.
// Gives the round it was saving then: the last one it began, read after the kill, since on a
// busy machine the writer may have gone on to later rounds before the lock was seen.
int killInsideASave(const QString &path, int saves)
{
    QProcess writer;
    writer.start(QStringLiteral(VANTRY_STORE_WRITER), {path, QString::number(messagesPerRound)});
    if (!writer.waitForStarted())
        return -1;
    QByteArray seen;
    while (seen.count("saving ") < saves) {
        if (!writer.waitForReadyRead(60000))
            return -1;
        seen += writer.readAllStandardOutput();
    }
    {
        QSqlDatabase probe = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"probe"_s);
        probe.setDatabaseName(path);
        probe.setConnectOptions(u"QSQLITE_BUSY_TIMEOUT=0"_s);
        probe.open();
        const auto lockTaken = [&probe] {
            if (QSqlQuery(probe).exec(u"BEGIN IMMEDIATE"_s)) {
                QSqlQuery(probe).exec(u"ROLLBACK"_s);
                return false;
            }
            return true;
        };
        // The writer is stopped first and killed only if it still holds the lock, so the kill
        // cannot land just after the commit however the two processes are scheduled.
        while (writer.state() == QProcess::Running) {
            if (!lockTaken())
                continue;
            ::kill(pid_t(writer.processId()), SIGSTOP);
            while (!stopped(writer.processId())) {
            }
            if (lockTaken()) {
                writer.kill();
                break;
            }
            ::kill(pid_t(writer.processId()), SIGCONT);
        }
        probe.close();
    }
    QSqlDatabase::removeDatabase(u"probe"_s);
    writer.waitForFinished();
    seen += writer.readAllStandardOutput();
    // Killed inside a save: its "saving" line is the last line, with no "saved" after it.
    const QList<QByteArray> lines = seen.trimmed().split('\n');
    if (writer.exitStatus() != QProcess::CrashExit || !lines.constLast().startsWith("saving "))
        return -1;
    return lines.constLast().mid(7).toInt();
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
