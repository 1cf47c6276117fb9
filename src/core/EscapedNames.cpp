#include "core/EscapedNames.h"

#include <QStringList>

#include <algorithm>
#include <iterator>
#include <utility>

using namespace Qt::StringLiterals;

namespace text {
namespace {
bool continuation(QByteArrayView raw, qsizetype at, uchar low = 0x80, uchar high = 0xBF)
{
    if (at >= raw.size())
        return false;
    const uchar c = uchar(raw.at(at));
    return c >= low && c <= high;
}

// The length of the well-formed UTF-8 sequence at `at`, or 0 when it is not one.
qsizetype sequenceLength(QByteArrayView raw, qsizetype at)
{
    const uchar lead = uchar(raw.at(at));
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        return continuation(raw, at + 1) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        // No overlong forms, no surrogates.
        const uchar low = lead == 0xE0 ? 0xA0 : 0x80;
        const uchar high = lead == 0xED ? 0x9F : 0xBF;
        return continuation(raw, at + 1, low, high) && continuation(raw, at + 2) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        const uchar low = lead == 0xF0 ? 0x90 : 0x80;
        const uchar high = lead == 0xF4 ? 0x8F : 0xBF;
        return continuation(raw, at + 1, low, high) && continuation(raw, at + 2) && continuation(raw, at + 3) ? 4 : 0;
    }
    return 0;
}

// Unicode's default-ignorable code points: what shows as nothing where no font draws it (joiners,
// fillers, variation selectors, the reserved ones among them), format characters or not.
constexpr std::pair<char32_t, char32_t> ignorables[] = {
    {0x00AD, 0x00AD},   {0x034F, 0x034F},   {0x061C, 0x061C}, {0x115F, 0x1160}, {0x17B4, 0x17B5},
    {0x180B, 0x180F},   {0x200B, 0x200F},   {0x202A, 0x202E}, {0x2060, 0x206F}, {0x3164, 0x3164},
    {0xFE00, 0xFE0F},   {0xFEFF, 0xFEFF},   {0xFFA0, 0xFFA0}, {0xFFF0, 0xFFF8}, {0x1BCA0, 0x1BCA3},
    {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF},
};

bool defaultIgnorable(char32_t c)
{
    return std::any_of(std::begin(ignorables), std::end(ignorables),
                       [c](const auto &range) { return c >= range.first && c <= range.second; });
}

// Controls, the two line breaks, every format character (direction marks and overrides,
// zero-width characters, the byte-order mark, the soft hyphen): none of them shows as itself, so
// two names holding them could read alike, or a name read reversed.
bool unicodeControl(char32_t c)
{
    return (c >= 0x80 && c <= 0x9F) || c == 0x2028 || c == 0x2029 || QChar::category(c) == QChar::Other_Format;
}

// What a name shows escaped: the above, and every other character that shows as nothing.
bool escapedInNames(char32_t c)
{
    return unicodeControl(c) || (c >= 0xAD && defaultIgnorable(c));
}

// The character of the well-formed sequence at `at` (its length given), decoded here: a decoder
// would drop a byte-order mark at the start.
char32_t codePoint(QByteArrayView raw, qsizetype at, qsizetype length)
{
    const uchar lead = uchar(raw.at(at));
    if (length == 1)
        return lead;
    char32_t code = lead & (0xFF >> (length + 1));
    for (qsizetype i = 1; i < length; ++i)
        code = (code << 6) | (uchar(raw.at(at + i)) & 0x3F);
    return code;
}

constexpr char16_t heldByteBase = 0xDC00;

// A byte that is not part of a UTF-8 character, held in text.
bool isHeldByte(QChar c)
{
    return c.unicode() >= heldByteBase + 0x80 && c.unicode() <= heldByteBase + 0xFF;
}

QString escapedCharacter(char32_t code)
{
    return code > 0xFFFF ? u"\\U"_s + QString::number(uint(code), 16).toUpper().rightJustified(8, u'0')
                         : u"\\u"_s + QString::number(uint(code), 16).toUpper().rightJustified(4, u'0');
}

int hexDigit(QChar c)
{
    if (c >= u'0' && c <= u'9')
        return c.unicode() - u'0';
    if (c >= u'A' && c <= u'F')
        return c.unicode() - u'A' + 10;
    if (c >= u'a' && c <= u'f')
        return c.unicode() - u'a' + 10;
    return -1;
}

QString hexByte(uchar c)
{
    return u"\\x"_s + QString::number(c, 16).toUpper().rightJustified(2, u'0');
}

QString escapedAscii(uchar c)
{
    switch (c) {
    case '\n':
        return u"\\n"_s;
    case '\r':
        return u"\\r"_s;
    case '\t':
        return u"\\t"_s;
    default:
        return hexByte(c);
    }
}

bool needsEscape(QByteArrayView raw)
{
    for (qsizetype at = 0; at < raw.size();) {
        const qsizetype length = sequenceLength(raw, at);
        if (length == 0)
            return true;
        const uchar c = uchar(raw.at(at));
        if (length == 1 && (c < 0x20 || c == 0x7F || c == '\\'))
            return true;
        if (length > 1 && escapedInNames(codePoint(raw, at, length)))
            return true;
        at += length;
    }
    return false;
}
} // namespace

QString decodedName(QByteArrayView raw)
{
    QString name;
    name.reserve(raw.size());
    for (qsizetype at = 0; at < raw.size();) {
        const qsizetype length = sequenceLength(raw, at);
        if (length == 0) {
            name += QChar(char16_t(heldByteBase + uchar(raw.at(at))));
            ++at;
            continue;
        }
        // Decoded here: a decoder would drop a byte-order mark at the start.
        name += QStringView(QChar::fromUcs4(codePoint(raw, at, length)));
        at += length;
    }
    return name;
}

QByteArray encodedName(QStringView name)
{
    QByteArray bytes;
    qsizetype start = 0;
    for (qsizetype at = 0; at < name.size(); ++at) {
        const QChar c = name.at(at);
        if (c.isHighSurrogate() && at + 1 < name.size() && name.at(at + 1).isLowSurrogate()) {
            ++at;
            continue;
        }
        if (isHeldByte(c)) {
            bytes += name.sliced(start, at - start).toUtf8();
            bytes += char(c.unicode() - heldByteBase);
            start = at + 1;
        }
    }
    if (start == 0)
        return name.toUtf8();
    bytes += name.sliced(start).toUtf8();
    return bytes;
}

QString escapedName(QByteArrayView raw)
{
    if (!needsEscape(raw))
        return QString::fromUtf8(raw);
    QString shown;
    for (qsizetype at = 0; at < raw.size();) {
        const qsizetype length = sequenceLength(raw, at);
        const uchar c = uchar(raw.at(at));
        if (length == 0) {
            shown += hexByte(c);
            ++at;
            continue;
        }
        if (length == 1) {
            if (c < 0x20 || c == 0x7F)
                shown += escapedAscii(c);
            else if (c == '\\')
                shown += u"\\\\"_s;
            else
                shown += QLatin1Char(char(c));
            ++at;
            continue;
        }
        const char32_t code = codePoint(raw, at, length);
        if (escapedInNames(code))
            shown += escapedCharacter(code);
        else
            shown += QStringView(QChar::fromUcs4(code));
        at += length;
    }
    return shown;
}

QString escapedPath(const QString &path)
{
    const QList<uint> characters = path.toUcs4();
    const bool plain = std::none_of(characters.cbegin(), characters.cend(), [](uint c) {
        return c < 0x20 || c == 0x7F || c == u'\\' || escapedInNames(c);
    }) && std::none_of(path.cbegin(), path.cend(), isHeldByte);
    if (plain)
        return path;
    QStringList names = path.split(u'/');
    for (QString &name : names)
        name = escapedName(encodedName(name));
    return names.join(u'/');
}

std::optional<QString> unescapedPath(const QString &shown)
{
    // A lone surrogate names no character; only a byte escape holds a byte.
    if (!shown.isValidUtf16())
        return std::nullopt;
    QString path;
    path.reserve(shown.size());
    bool holdsBytes = false;
    for (qsizetype at = 0; at < shown.size(); ++at) {
        const QChar c = shown.at(at);
        if (c != u'\\') {
            path += c;
            continue;
        }
        if (++at == shown.size())
            return std::nullopt;
        const QChar kind = shown.at(at);
        if (kind == u'\\' || kind == u'n' || kind == u'r' || kind == u't') {
            path += kind == u'n' ? u'\n' : kind == u'r' ? u'\r' : kind == u't' ? u'\t' : u'\\';
            continue;
        }
        const qsizetype digits = kind == u'x' ? 2 : kind == u'u' ? 4 : kind == u'U' ? 8 : 0;
        if (digits == 0 || at + digits >= shown.size())
            return std::nullopt;
        uint code = 0;
        for (qsizetype i = at + 1; i <= at + digits; ++i) {
            const int digit = hexDigit(shown.at(i));
            if (digit < 0)
                return std::nullopt;
            code = code * 16 + uint(digit);
        }
        // Only the escape the encoder writes for that character: any other would let a shown name
        // gain a character (a dot, a slash) that its text does not show.
        const bool written = kind == u'x'
            ? (code < 0x20 && code != 0 && code != u'\n' && code != u'\r' && code != u'\t') || code >= 0x7F
            : kind == u'u' ? !QChar::isSurrogate(code) && escapedInNames(code)
                           : code > 0xFFFF && code <= 0x10FFFF && escapedInNames(code);
        if (!written)
            return std::nullopt;
        at += digits;
        if (kind == u'x' && code > 0x7F) {
            path += QChar(char16_t(heldByteBase + code));
            holdsBytes = true;
            continue;
        }
        path += QStringView(QChar::fromUcs4(char32_t(code)));
    }
    // Held bytes must be ones a name read from the system holds: none that are a UTF-8 character
    // together, nor a lone surrogate written around them.
    if (holdsBytes && decodedName(encodedName(path)) != path)
        return std::nullopt;
    return path;
}

QString markedInvisibles(const QString &text)
{
    const auto invisible = [](char32_t c) { return (c < 0x20 && c != u'\n' && c != u'\t') || c == 0x7F || unicodeControl(c); };
    const QList<uint> characters = text.toUcs4();
    if (std::none_of(characters.cbegin(), characters.cend(), invisible))
        return text;
    QString marked;
    marked.reserve(text.size() + 16);
    for (const uint c : characters) {
        if (invisible(c))
            marked += u"<U+"_s + QString::number(c, 16).toUpper().rightJustified(4, u'0') + u'>';
        else
            marked += QStringView(QChar::fromUcs4(char32_t(c)));
    }
    return marked;
}

} // namespace text
