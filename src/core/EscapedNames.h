#pragma once

#include <QByteArrayView>
#include <QString>

#include <optional>

// File names as tool results and listings show them. A name may hold anything but "/" and NUL:
// a line break would split one entry of a listing into two, and bytes that are not UTF-8 would
// turn into replacement characters that name no file, and format characters (direction overrides,
// zero-width characters) and the other characters that show as nothing (variation selectors,
// fillers) would make a name read as another. Such names are shown escaped: "\n", "\r", "\t",
// "\xNN" for other control bytes and for bytes that are not UTF-8, "\uNNNN" (or "\UNNNNNNNN"
// beyond 0xFFFF) for the other line breaks, controls, format and default-ignorable characters of
// Unicode, and "\\" for a backslash, so that a name holding a backslash and an "n" never shows as
// one holding a line break. Every other name is shown as it is, and each shown name leads back to
// exactly one name.
//
// A name that is not UTF-8 is held as text with each byte that is not part of a UTF-8 character
// as the lone surrogate U+DC80..U+DCFF (which no UTF-8 text holds): decodedName() and
// encodedName() are the two ways between the system's bytes and such text, in place of
// QFile::decodeName() and QFile::encodeName(), which turn those bytes into replacement characters
// that name no file.
namespace text {

// A name or path as the system gives it, read as text; encodedName() gives the same bytes back.
[[nodiscard]] QString decodedName(QByteArrayView raw);
// A name or path as the system takes it: text as UTF-8, each held byte as itself.
[[nodiscard]] QByteArray encodedName(QStringView name);

// One name as the system gives it, as bytes.
[[nodiscard]] QString escapedName(QByteArrayView raw);
// A path already read as text (held bytes among it): each name between "/" escaped on its own.
[[nodiscard]] QString escapedPath(const QString &path);
// A path as escapedPath() shows it, read back, a byte escape above 0x7F as the held byte; none
// when it holds a backslash that begins no escape escapedPath() writes (an escape of a character
// it shows as itself, such as "\x2E" for a dot, or of NUL or "/"), a surrogate escape, or byte
// escapes that together form a UTF-8 character (that name is shown as the character). The hex
// digits may be of either case.
[[nodiscard]] std::optional<QString> unescapedPath(const QString &shown);

// Text put to the user to approve, with every character that shows as nothing or changes how the
// rest reads (controls but line breaks and tabs, format and direction characters) marked as
// "<U+XXXX>", so that what is approved reads as what will be written.
[[nodiscard]] QString markedInvisibles(const QString &text);

} // namespace text
