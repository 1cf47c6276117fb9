#include "platform/RealPath.h"

#include "core/EscapedNames.h"

#include <cstdlib>
#include <memory>

std::optional<QString> realPathOf(const QString &path)
{
    const QByteArray encoded = text::encodedName(path);
    // The system would stop reading at a NUL and look at a different path.
    if (encoded.contains('\0'))
        return std::nullopt;
    const std::unique_ptr<char, decltype(&std::free)> real(::realpath(encoded.constData(), nullptr), &std::free);
    return real ? std::optional(text::decodedName(real.get())) : std::nullopt;
}
