#pragma once

#include <QString>

#include <optional>

// Lexical and real forms of absolute paths, for confining tool paths and testing private ones.
// Paths that do not exist yet resolve through their nearest existing ancestor.
namespace RealPaths {

// Slashes collapsed and every "." and ".." component removed lexically ("/.." is "/"); a relative
// path keeps the ".." it cannot remove.
[[nodiscard]] QString standardized(const QString &path);

// The real location of an absolute path: its nearest existing ancestor (a link counts as existing
// even when its target is missing) with every link resolved, and the missing names after it. None
// when the path is not absolute, nothing on the way up exists, or the existing part is a link whose
// target is missing (or a loop).
[[nodiscard]] std::optional<QString> location(const QString &absolutePath);

// The same walk, except that a link whose target is missing counts as a missing name and reaching
// the top ends the walk at "/": the path "standardized with links resolved", never failing.
[[nodiscard]] QString resolved(const QString &absolutePath);

// Whether `path` is `folder` or lies below it. Texts are compared exactly.
[[nodiscard]] bool isWithin(const QString &path, const QString &folder);

} // namespace RealPaths
