#pragma once

#include "core/Cancellation.h"

#include <QString>
#include <QStringList>

#include <functional>

// The project-file work behind /files, /read and /search, as the view model calls it off the main
// thread. The real calls are ProjectFiles'; tests put their own in to see where they run.
struct ProjectFileCalls {
    std::function<QStringList(const QString &path, const QString &root, const QStringList &extras, int limit,
                              const CancellationToken &token)>
        list;
    std::function<QString(const QString &path, const QString &root, const QStringList &extras)> read;
    std::function<QStringList(const QString &query, const QString &path, const QString &root,
                              const QStringList &extras, int limit, const CancellationToken &token)>
        search;

    [[nodiscard]] static ProjectFileCalls real();
};

// Cancels its token when it goes: work started for an owner stops with it.
class OwnedCancellation final
{
public:
    OwnedCancellation() = default;
    ~OwnedCancellation() { m_token.cancel(); }
    OwnedCancellation(const OwnedCancellation &) = delete;
    OwnedCancellation &operator=(const OwnedCancellation &) = delete;

    [[nodiscard]] const CancellationToken &token() const { return m_token; }

private:
    CancellationToken m_token;
};
