#include "KeysOnDisk.h"

#include "support/TestEnvironment.h"

#include <QDirIterator>
#include <QFile>

#include <gtest/gtest.h>

QStringList filesHoldingTestKeys(const QString &folder)
{
    QStringList found;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(testKeyMarker))
            found.append(file.fileName());
    }
    return found;
}

namespace {
// After every test of this executable (ctest runs each in its own process), the temporary home
// must hold no test key: keys live in the key store only.
class NoKeysOnDisk final : public ::testing::Environment
{
public:
    void TearDown() override
    {
        const QStringList files = filesHoldingTestKeys(testsupport::processHome());
        EXPECT_TRUE(files.isEmpty()) << files.join(QLatin1Char(' ')).toStdString();
    }
};

[[maybe_unused]] const auto *registered = ::testing::AddGlobalTestEnvironment(new NoKeysOnDisk);
} // namespace
