#pragma once

#include <QByteArrayView>
#include <QString>

#include <optional>

// File names as tool results and listings show them. A name may hold anything but "/" and NUL:
// a line break would split one entry of a listing into two, and bytes that are not UTF-8 would
// turn into replacement characters that name no file, and format characters (direction overrides,
// zero-width characters) would make a name read as another. Such names are shown escaped: "\n",
// "\r", "\t", "\xNN" for other control bytes and for bytes that are not UTF-8, "\uNNNN" (or
// "\UNNNNNNNN" beyond 0xFFFF) for the other line breaks, controls and format characters of
// Unicode, and "\\" for a backslash, so that a name holding a backslash and an "n" never shows as
// one holding a line break. Every other name is shown as it is,
// and each shown name leads back to exactly one name.
namespace text {

// One name as the system gives it, as bytes.
[[nodiscard]] QString escapedName(QByteArrayView raw);
// A path already read as text: each name between "/" escaped on its own.
[[nodiscard]] QString escapedPath(const QString &path);
// A path as escapedPath() shows it, read back; none when it holds a backslash that begins no
// escape, a byte escape above 0x7F (no text path can hold that byte) or an escaped NUL or "/".
[[nodiscard]] std::optional<QString> unescapedPath(const QString &shown);

// Text put to the user to approve, with every character that shows as nothing or changes how the
// rest reads (controls but line breaks and tabs, format and direction characters) marked as
// "<U+XXXX>", so that what is approved reads as what will be written.
[[nodiscard]] QString markedInvisibles(const QString &text);

} // namespace text
