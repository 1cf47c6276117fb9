/*
 * Keeps the list of photos waiting in the composer. Picked files are saved through
 * GeneratedImageStore, and the names it returns are what the pending list holds. Removing a photo
 * takes its name off the list first and then deletes the stored file.
 */
#include "chat/ChatViewModel.h"

#include "store/GeneratedImageStore.h"

#include <QImageReader>

using namespace Qt::StringLiterals;

void ChatViewModel::attachPhotos(const QStringList &paths)
{
    attach(int(paths.size()), [&paths](int i) -> std::optional<QString> {
        QImageReader reader(paths.at(i));
        if (!reader.canRead())
            return std::nullopt;
        return GeneratedImageStore::saveAttachment(reader);
    });
}

void ChatViewModel::attach(int count, const std::function<std::optional<QString>(int)> &save)
{
    if (m_pendingAttachments.size() >= photoLimit)
        return;
    // Only the free places are tried: with 2 free and 5 files, the last 3 are never read. A file
    // that fails uses up its try.
    const int free = photoLimit - int(m_pendingAttachments.size());
    QStringList names = m_pendingAttachments;
    int failures = 0;
    for (int i = 0; i < std::min(count, free); ++i) {
        if (auto name = save(i))
            names.append(*name);
        else
            ++failures;
    }
    setPendingAttachments(names);
    if (failures == 1) {
        setErrorMessage(u"That file could not be read as a photo."_s);
        return;
    }
    // Read failures are reported ahead of the limit message, as one error text is set per call.
    if (failures > 1) {
        setErrorMessage(QString::number(failures) + u" files could not be read as photos."_s);
        return;
    }
    if (count > free)
        setErrorMessage(u"Only "_s + QString::number(photoLimit) + u" photos fit in one message."_s);
}

void ChatViewModel::removeAttachment(const QString &name)
{
    QStringList names = m_pendingAttachments;
    names.removeAll(name);
    setPendingAttachments(names);
    GeneratedImageStore::deleteFile(name);
}
