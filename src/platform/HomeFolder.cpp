/*
 * Looks home folders up in the password database through the reentrant getpw calls. real() asks
 * with the process's real user id and ofUser() with a name. Each wraps its call in a lambda for
 * lookUp(), which owns the buffer, retries and decodes the folder.
 */
#include "platform/HomeFolder.h"

#include <QDir>
#include <QFile>

#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace HomeFolder {
namespace {
// getpw*_r want a caller's buffer; its size hint may be absent, and ERANGE means "try larger".
template <typename Lookup>
std::optional<QString> lookUp(Lookup lookup)
{
    const long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(hint > 0 ? size_t(hint) : 16384);
    for (int attempt = 0; attempt < 6; ++attempt) {
        passwd entry{};
        passwd *found = nullptr;
        const int error = lookup(&entry, buffer.data(), buffer.size(), &found);
        if (error == ERANGE) {
            // Fourfold each time: from 16384 bytes the sixth and last attempt has 16 MiB. If that
            // is still too small, the account counts as having no home folder.
            buffer.resize(buffer.size() * 4);
            continue;
        }
        if (error != 0 || !found || !found->pw_dir || found->pw_dir[0] == '\0')
            return std::nullopt;
        // `pw_dir` points into `buffer`, so the text is copied into a QString before the buffer
        // goes.
        return QFile::decodeName(found->pw_dir);
    }
    return std::nullopt;
}
} // namespace

QString real()
{
    const uid_t uid = ::getuid();
    const auto home = lookUp([uid](passwd *entry, char *buffer, size_t size, passwd **found) {
        return ::getpwuid_r(uid, entry, buffer, size, found);
    });
    return home ? *home : QDir::homePath();
}

std::optional<QString> ofUser(const QString &userName)
{
    if (userName.isEmpty())
        return std::nullopt;
    const QByteArray name = QFile::encodeName(userName);
    // The C call would stop at the NUL and find the account named by the part before it.
    if (name.contains('\0'))
        return std::nullopt;
    return lookUp([&name](passwd *entry, char *buffer, size_t size, passwd **found) {
        return ::getpwnam_r(name.constData(), entry, buffer, size, found);
    });
}

} // namespace HomeFolder
