/*
 * Stores a secret, reads it back, deletes it and confirms that it is gone, each step awaited
 * before the next because it depends on the one before.
 */
#include "platform/Keychain.h"

#include "support/Await.h"

#include <QUuid>

#include <gtest/gtest.h>

using testsupport::awaitTask;

// Runs against the desktop's real Secret Service. scripts/test starts one (and sets
// VANTRY_REQUIRE_SECRET_SERVICE); a developer's plain ctest run without a session bus skips.
TEST(Keychain, WriteReadDeleteRoundTrip)
{
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
        // Where the variable is set, a missing bus fails the test, so a broken setup cannot pass
        // as a skip.
        if (qEnvironmentVariableIsSet("VANTRY_REQUIRE_SECRET_SERVICE"))
            FAIL() << "no session bus, but the Secret Service is required";
        GTEST_SKIP() << "no session bus";
    }
    const QString service = QStringLiteral("app.vantry.test");
    // A fresh account name for each run keeps it clear of items left by another run.
    const QString account = QStringLiteral("probe-") + QUuid::createUuid().toString(QUuid::Id128);
    // The explicit length of 15 takes in the literal's closing NUL after its 14 characters. With
    // the control byte, this shows that the data is kept as bytes and not as a C string.
    const QByteArray secret("s3cr3t \x01 value", 15);

    auto written = awaitTask(Keychain::write(service, account, secret));
    ASSERT_TRUE(written.ok());
    ASSERT_EQ(written.value->status, Keychain::Status::Ok) << written.value->detail.toStdString();

    auto read = awaitTask(Keychain::read(service, account));
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read.value->status, Keychain::Status::Ok);
    EXPECT_EQ(read.value->data, secret);

    auto removed = awaitTask(Keychain::remove(service, account));
    ASSERT_TRUE(removed.ok());
    EXPECT_EQ(removed.value->status, Keychain::Status::Ok);

    auto gone = awaitTask(Keychain::read(service, account));
    ASSERT_TRUE(gone.ok());
    EXPECT_EQ(gone.value->status, Keychain::Status::NotFound);
}
