/*
 * Turns a name into a path or a file's content in steps that build on each other: a check of the
 * name's text, a check of where the path leads on disk, then the read.
 */
#include "core/SafeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

std::optional<QString> safeFileName(const QString &name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return std::nullopt;
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() == 0)
            return std::nullopt;
    }
    return name;
}

std::optional<QString> fileInside(const QString &folder, const QString &name)
{
    const auto plain = safeFileName(name);
    if (!plain)
        return std::nullopt;
    const QString root = QFileInfo(folder).canonicalFilePath();
    if (root.isEmpty())
        return std::nullopt;
    const QString path = root + QLatin1Char('/') + *plain;
    const QFileInfo info(path);
    // exists() follows links and is false for one that leads nowhere, so isSymLink() is asked as
    // well. Otherwise a dangling link would pass as a name still free to use.
    if (!info.isSymLink() && !info.exists())
        return path;
    // It exists or is a link: it must resolve to a real file below the folder.
    const QString resolved = info.canonicalFilePath();
    // The closing slash keeps a sibling folder out: with root /a/img, the file /a/img2/x starts
    // with "/a/img" but not with "/a/img/".
    const QString prefix = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
    if (resolved.isEmpty() || !resolved.startsWith(prefix))
        return std::nullopt;
    return path;
}

std::optional<QByteArray> readFileInside(const QString &folder, const QString &name)
{
    const auto path = fileInside(folder, name);
    if (!path)
        return std::nullopt;
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}
