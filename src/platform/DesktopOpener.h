#pragma once

#include <QString>
#include <QUrl>

#include <functional>

// Hands web pages, mail addresses and local files to the desktop's default application. Only
// https, mailto and file URLs go out; anything else is refused, so text from a chat or a model
// can never start a program through some other scheme handler. Main thread.
class DesktopOpener final
{
public:
    // Hands a URL that passed the check to the desktop; false when nothing took it.
    using Launch = std::function<bool(const QUrl &)>;

    static DesktopOpener &shared();
    // QDesktopServices where the platform opens URLs, else xdg-open.
    [[nodiscard]] static Launch systemLaunch();
    // xdg-open started with the URL as its one argument, never through a shell.
    [[nodiscard]] static bool launchWithXdgOpen(const QUrl &url);

    explicit DesktopOpener(Launch launch = systemLaunch());
    DesktopOpener(const DesktopOpener &) = delete;
    DesktopOpener &operator=(const DesktopOpener &) = delete;

    // Whether the URL is one this opener hands out: https with a host, mailto with an address, or
    // a local file.
    [[nodiscard]] static bool allows(const QUrl &url);
    // Opens the URL; false when it is refused or nothing took it. Returns without waiting for
    // the application that opens it.
    bool open(const QUrl &url);
    // The local file at that path.
    bool openFile(const QString &path) { return open(QUrl::fromLocalFile(path)); }

private:
    Launch m_launch;
};
