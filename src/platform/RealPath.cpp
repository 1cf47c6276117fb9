#include "platform/RealPath.h"

#include <QFile>

#include <cstdlib>
#include <memory>

std::optional<QString> realPathOf(const QString &path)
{
    const QByteArray encoded = QFile::encodeName(path);
    // The system would stop reading at a NUL and look at a different path.
    if (encoded.contains('\0'))
        return std::nullopt;
    const std::unique_ptr<char, decltype(&std::free)> real(::realpath(encoded.constData(), nullptr), &std::free);
    return real ? std::optional(QFile::decodeName(real.get())) : std::nullopt;
}
