#include "store/ModelContainer.h"
#include "store/StoredConversation.h"
#include "store/StoredMessage.h"

#include "support/TestEnvironment.h"

#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
constexpr int messagesPerRound = 1500;

// Starts the writer and kills it with SIGKILL once it has begun its `saves`-th save.
void killDuringSave(const QString &path, int saves)
{
    QProcess writer;
    writer.start(QStringLiteral(VANTRY_STORE_WRITER), {path, QString::number(messagesPerRound)});
    ASSERT_TRUE(writer.waitForStarted());
    QByteArray seen;
    while (seen.count("saving ") < saves) {
        ASSERT_TRUE(writer.waitForReadyRead(30000)) << seen.toStdString();
        seen += writer.readAllStandardOutput();
    }
    writer.kill();
    writer.waitForFinished();
}
} // namespace

TEST(StoreCrash, AKilledSaveLeavesEitherTheOldOrTheNewState)
{
    testsupport::TempHome home;
    const QString path = home.file(u"Vantry.store"_s);
    // Each run goes on from the last committed round; kill it at different depths.
    for (const int saves : {1, 3, 2, 4}) {
        SCOPED_TRACE(saves);
        killDuringSave(path, saves);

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
