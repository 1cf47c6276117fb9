#pragma once

#include <QDBusUnixFileDescriptor>
#include <QList>
#include <QObject>
#include <QString>

namespace testsupport {

// A login manager on the session bus that hands out idle inhibitors as pipe ends, so a test can
// see whether the application still holds one.
class FakeLoginManager final : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

public:
    FakeLoginManager();
    ~FakeLoginManager() override;

    // Takes a name of its own on the session bus; false when there is none.
    bool start();
    [[nodiscard]] const QString &service() const { return m_service; }
    [[nodiscard]] int requests() const { return int(m_readEnds.size()); }
    // The inhibitors whose lock is still open somewhere.
    [[nodiscard]] int held() const;

public Q_SLOTS:
    Q_SCRIPTABLE QDBusUnixFileDescriptor Inhibit(const QString &what, const QString &who, const QString &why,
                                                 const QString &mode);

private:
    QString m_service;
    QList<int> m_readEnds;
};

} // namespace testsupport
