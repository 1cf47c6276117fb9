#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

// A conversation as a Markdown transcript, for terminal chats and the application's own chats.
namespace TranscriptMarkdown {

struct Turn {
    QString role;
    QString content;
    std::optional<QString> model;
};

// "# <title>", a line with the date and folder, then one section per turn under "## You",
// "## Summary of earlier conversation" or "## Vantry (<model>)". The date is written in the
// user's locale and time zone.
[[nodiscard]] QString render(const QString &title, const QDateTime &created, const QString &folder,
                             const QList<Turn> &turns);

// The path with the user's home folder at its start shown as "~" (whole folder names only).
[[nodiscard]] QString abbreviatingHome(const QString &path);

} // namespace TranscriptMarkdown
