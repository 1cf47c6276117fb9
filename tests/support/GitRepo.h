#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace testsupport {

// A real git repository in `folder` (made when missing), with a name and e-mail of its own. Run it
// under a temporary HOME so that no setting of the user's leaks in.
class GitRepo final
{
public:
    explicit GitRepo(QString folder)
        : m_folder(std::move(folder))
    {
        QDir().mkpath(m_folder);
        git({QStringLiteral("init"), QStringLiteral("-q")});
        git({QStringLiteral("config"), QStringLiteral("user.name"), QStringLiteral("Test")});
        git({QStringLiteral("config"), QStringLiteral("user.email"), QStringLiteral("test@example.com")});
    }

    [[nodiscard]] const QString &folder() const { return m_folder; }

    void git(const QStringList &arguments) const
    {
        QProcess process;
        process.setWorkingDirectory(m_folder);
        process.start(QStringLiteral("git"), arguments);
        ASSERT_TRUE(process.waitForFinished(30'000));
        ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    }

    void write(const QString &relative, const QByteArray &content) const
    {
        const QString path = m_folder + QLatin1Char('/') + relative;
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }

    void commitAll() const
    {
        git({QStringLiteral("add"), QStringLiteral("-A")});
        git({QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("start")});
    }

private:
    QString m_folder;
};

} // namespace testsupport
