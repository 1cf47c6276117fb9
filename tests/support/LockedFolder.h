#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <utility>

namespace testsupport {

// Makes a folder unchangeable, even for root, for as long as it lives. `locked` is false on a file
// system that cannot do it; the test then skips.
class LockedFolder final
{
public:
    explicit LockedFolder(QString path)
        : m_path(std::move(path))
    {
        locked = QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), m_path}) == 0;
    }
    ~LockedFolder()
    {
        if (locked)
            QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), m_path});
    }
    LockedFolder(const LockedFolder &) = delete;
    LockedFolder &operator=(const LockedFolder &) = delete;

    bool locked = false;

private:
    QString m_path;
};

} // namespace testsupport
