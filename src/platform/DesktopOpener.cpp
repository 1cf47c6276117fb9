/*
 * Checks a URL against a short list of schemes and, if it passes, gives it to the launch function
 * set at construction. In open(), allows() decides first; the default launch then picks between Qt
 * and xdg-open at each call. Log lines carry only the scheme, not the rest of the URL.
 */
#include "platform/DesktopOpener.h"

#include "core/Log.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QProcess>

using namespace Qt::StringLiterals;

DesktopOpener &DesktopOpener::shared()
{
    static auto *instance = new DesktopOpener;
    return *instance;
}

DesktopOpener::Launch DesktopOpener::systemLaunch()
{
    return [](const QUrl &url) {
        // Qt's offscreen and minimal platforms open nothing, and a process without a GUI
        // application has no platform at all.
        const QString platform = qobject_cast<QGuiApplication *>(QCoreApplication::instance())
                                     ? QGuiApplication::platformName()
                                     : QString();
        if (platform.isEmpty() || platform == "offscreen"_L1 || platform == "minimal"_L1)
            return launchWithXdgOpen(url);
        return QDesktopServices::openUrl(url);
    };
}

bool DesktopOpener::launchWithXdgOpen(const QUrl &url)
{
    // True means that xdg-open started, not that it found an application.
    return QProcess::startDetached(u"xdg-open"_s, {url.toString(QUrl::FullyEncoded)});
}

DesktopOpener::DesktopOpener(Launch launch)
    : m_launch(std::move(launch))
{
}

bool DesktopOpener::allows(const QUrl &url)
{
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == "https"_L1)
        return !url.host().isEmpty();
    // The address is the path of a mailto URL, so one with only a subject is refused.
    if (scheme == "mailto"_L1)
        return !url.path().isEmpty();
    // isLocalFile() looks only at the scheme, so the host test is what refuses a file URL naming
    // another machine.
    if (scheme == "file"_L1)
        return url.isLocalFile() && url.host().isEmpty() && !url.toLocalFile().isEmpty();
    return false;
}

bool DesktopOpener::open(const QUrl &url)
{
    if (!allows(url)) {
        logLine(u"DesktopOpener", u"Refused a URL of scheme \"%1\"."_s.arg(url.scheme()), LogLevel::Warning);
        return false;
    }
    // An empty Launch counts as nothing opened; calling it would throw.
    const bool opened = m_launch && m_launch(url);
    if (!opened)
        logLine(u"DesktopOpener", u"Nothing opened a URL of scheme \"%1\"."_s.arg(url.scheme()), LogLevel::Warning);
    return opened;
}
