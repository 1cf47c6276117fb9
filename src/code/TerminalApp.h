#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

// The terminal app (the command-line program "vantry", never this desktop application): where it
// is installed and which version it is.
namespace TerminalApp {

// Where it is looked for, in order: the account's ~/.local/bin, /usr/local/bin, /usr/bin.
[[nodiscard]] QStringList candidates();
// The first candidate that is an executable file; none when it is not installed.
[[nodiscard]] std::optional<QString> installedPath();
[[nodiscard]] std::optional<QString> installedPath(const QStringList &candidates);

// What `<path> --version` prints, trimmed; none when it cannot start, exits with another status
// than 0, prints nothing or runs past the time-out (it is then killed), and always inside Flatpak
// or Snap, where the program outside cannot be run.
QCoro::Task<std::optional<QString>> version(QString path,
                                            std::chrono::milliseconds timeout = std::chrono::seconds(5));

// The web page the terminal app is installed from.
[[nodiscard]] QUrl downloadPage();

} // namespace TerminalApp

namespace CodeLinks {

// A mailto link to the support address with the subject and the body as query items, each
// percent-encoded; none when no support address is set.
[[nodiscard]] std::optional<QUrl> mail(const QString &subject, const QString &body);

} // namespace CodeLinks
