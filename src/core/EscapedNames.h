#pragma once

#include <QByteArrayView>
#include <QString>

// File names as tool results and listings show them. A name may hold anything but "/" and NUL:
// a line break would split one entry of a listing into two, and bytes that are not UTF-8 would
// turn into replacement characters that name no file. Such names are shown escaped: "\n", "\r",
// "\t", "\xNN" for other control bytes and for bytes that are not UTF-8, "\uNNNN" for the other
// line breaks and controls of Unicode, and (only in a name escaped this way) "\\" for a backslash.
// Every other name is shown as it is.
namespace text {

// One name as the system gives it, as bytes.
[[nodiscard]] QString escapedName(QByteArrayView raw);
// A path already read as text: each name between "/" escaped on its own.
[[nodiscard]] QString escapedPath(const QString &path);

} // namespace text
