#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A temporary folder tree for path tests, every path given relative to its top. Failures to set
// it up fail the test.
class FileTree final
{
public:
    FileTree();

    // The top's real path (the temporary folder may sit behind a link).
    [[nodiscard]] const QString &top() const { return m_top; }
    [[nodiscard]] QString path(const QString &relative) const;

    void folder(const QString &relative) const;
    void file(const QString &relative, const QByteArray &content) const;
    // A symbolic link at `relative` holding `target` exactly (absolute or relative).
    void link(const QString &relative, const QString &target) const;
    void move(const QString &from, const QString &to) const;
    void remove(const QString &relative) const;

    [[nodiscard]] QByteArray read(const QString &relative) const;
    [[nodiscard]] bool exists(const QString &relative) const;
    // The names in a folder, hidden ones included, sorted.
    [[nodiscard]] QStringList entries(const QString &relative) const;

private:
    QTemporaryDir m_dir;
    QString m_top;
};
