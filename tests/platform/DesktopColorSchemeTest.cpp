#include "platform/DesktopColorScheme.h"

#include "support/Await.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
const QString path = u"/org/freedesktop/portal/desktop"_s;
const QString interface = u"org.freedesktop.portal.Settings"_s;

// The settings portal's Read, answering with a scheme wrapped the way the portal wraps it.
class FakePortal final : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    // Read returns the value held at the time of the call, so a test sets it before starting the
    // watcher.
    uint scheme = 0;

public Q_SLOTS:
    // The slot is exported under its own name, so it has to be spelled like the portal's method.
    QDBusVariant Read(const QString &group, const QString &key)
    {
        if (group != u"org.freedesktop.appearance"_s || key != u"color-scheme"_s)
            return QDBusVariant(QVariant::fromValue(QDBusVariant(0u)));
        // The reply is a variant inside a variant: the return type is one layer and the value it
        // carries is the other.
        return QDBusVariant(QVariant::fromValue(QDBusVariant(scheme)));
    }
};

class DesktopColorSchemeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Skipping here keeps the test body from running, but TearDown is still called.
        if (!bus.isConnected())
            GTEST_SKIP() << "no session bus";
    }

    void TearDown() override
    {
        portalBus.unregisterObject(path);
        portalBus.unregisterService(service);
        // Qt keeps connections by name. Without this, the next test would get the same connection
        // back instead of a new one.
        QDBusConnection::disconnectFromBus(portalBus.name());
    }

    void publish()
    {
        // Both the name and the object have to be in place before the watcher starts, or its first
        // read finds nobody to answer.
        ASSERT_TRUE(portalBus.registerService(service));
        ASSERT_TRUE(portalBus.registerObject(path, &portal, QDBusConnection::ExportAllSlots));
    }

    void announce(const QString &group, const QString &key, uint value)
    {
        QDBusMessage signal = QDBusMessage::createSignal(path, interface, u"SettingChanged"_s);
        // A change signal carries the value in a single variant, one layer less than the reply to
        // Read.
        signal << group << key << QVariant::fromValue(QDBusVariant(value));
        ASSERT_TRUE(portalBus.send(signal));
    }

    QDBusConnection bus = QDBusConnection::sessionBus();
    // The portal answers from a connection of its own, as a real one would.
    QDBusConnection portalBus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, u"fake-portal"_s);
    // Each test process has a name of its own on the shared test bus.
    QString service = u"org.vantry.test.Portal%1"_s.arg(QCoreApplication::applicationPid());
    FakePortal portal;
};
} // namespace

TEST_F(DesktopColorSchemeTest, ReadsThePortalAndFollowsItsChanges)
{
    portal.scheme = 1;
    publish();
    DesktopColorScheme scheme(bus, service);
    // The spy is attached before the start so that the first change, from the portal's reply, is
    // counted too.
    QSignalSpy changed(&scheme, &DesktopColorScheme::schemeChanged);
    scheme.start();
    // The answer comes later: the call does not block.
    EXPECT_EQ(scheme.scheme(), DesktopColorScheme::Scheme::NoPreference);
    ASSERT_TRUE(testsupport::waitUntil([&] { return scheme.scheme() == DesktopColorScheme::Scheme::Dark; }));

    announce(u"org.freedesktop.appearance"_s, u"accent-color"_s, 2);
    announce(u"org.freedesktop.appearance"_s, u"color-scheme"_s, 2);
    ASSERT_TRUE(testsupport::waitUntil([&] { return scheme.scheme() == DesktopColorScheme::Scheme::Light; }));
    announce(u"org.freedesktop.appearance"_s, u"color-scheme"_s, 0);
    ASSERT_TRUE(testsupport::waitUntil([&] { return scheme.scheme() == DesktopColorScheme::Scheme::NoPreference; }));
    // The three changes are to dark, to light and back to no preference. The initial state is not
    // announced.
    EXPECT_EQ(changed.size(), 3);
}

TEST_F(DesktopColorSchemeTest, NoPortalLeavesNoPreference)
{
    // The added suffix gives a service name that no connection has registered.
    DesktopColorScheme scheme(bus, service + u"Absent"_s);
    QSignalSpy changed(&scheme, &DesktopColorScheme::schemeChanged);
    scheme.start();
    // A call to a name nobody owns fails at once on the bus; a round trip to the bus settles it.
    QDBusMessage ping = QDBusMessage::createMethodCall(u"org.freedesktop.DBus"_s, u"/org/freedesktop/DBus"_s,
                                                       u"org.freedesktop.DBus"_s, u"GetId"_s);
    auto pending = bus.asyncCall(ping);
    ASSERT_TRUE(testsupport::waitUntil([&] { return pending.isFinished(); }));
    // Gives replies still queued for this thread a chance to be handled before the state is
    // checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(scheme.scheme(), DesktopColorScheme::Scheme::NoPreference);
    EXPECT_TRUE(changed.isEmpty());
}

TEST(DesktopColorSchemeValue, PortalValuesAsSchemes)
{
    using Scheme = DesktopColorScheme::Scheme;
    // One layer, two layers and a bare number are all unwrapped to the same kind of value: 1 is
    // dark and 2 is light.
    EXPECT_EQ(DesktopColorScheme::fromPortalValue(QVariant::fromValue(QDBusVariant(1u))), Scheme::Dark);
    EXPECT_EQ(DesktopColorScheme::fromPortalValue(QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(2u))))),
              Scheme::Light);
    EXPECT_EQ(DesktopColorScheme::fromPortalValue(QVariant(0u)), Scheme::NoPreference);
    // A number outside the known ones, or a value that is no number, falls back to no preference
    // instead of failing.
    EXPECT_EQ(DesktopColorScheme::fromPortalValue(QVariant(7u)), Scheme::NoPreference);
    EXPECT_EQ(DesktopColorScheme::fromPortalValue(QVariant(u"dark"_s)), Scheme::NoPreference);
}

#include "DesktopColorSchemeTest.moc"
