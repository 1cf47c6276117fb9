/*
 * Finds the installed command-line program among a few fixed paths, asks it for its version in a
 * child process, and builds the download and support mail links. The lookup only inspects files
 * and starts nothing. The version query is a coroutine that takes its path from the caller, so the
 * lookup has to come first.
 */
#include "code/TerminalApp.h"

#include "code/VantryHome.h"
#include "core/Errors.h"
#include "platform/AppInfo.h"
#include "platform/HomeFolder.h"
#include "platform/ScriptRunner.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace TerminalApp {

QStringList candidates()
{
    return {HomeFolder::real() + u"/.local/bin/vantry"_s, u"/usr/local/bin/vantry"_s, u"/usr/bin/vantry"_s};
}

std::optional<QString> installedPath()
{
    return installedPath(candidates());
}

std::optional<QString> installedPath(const QStringList &candidates)
{
    // The order of the list decides between several copies. QFileInfo follows links, so a link to
    // an executable counts, and isFile() rules out folders, which usually carry the execute bit
    // too.
    for (const QString &candidate : candidates) {
        const QFileInfo info(candidate);
        if (info.isFile() && info.isExecutable())
            return candidate;
    }
    return std::nullopt;
}

// The path is taken by value because the coroutine can be suspended after the caller's own string
// is gone.
QCoro::Task<std::optional<QString>> version(QString path, std::chrono::milliseconds timeout)
{
    if (VantryHome::isSandboxed())
        co_return std::nullopt;
    ScriptRunner::Limits limits;
    limits.timeLimit = timeout;
    limits.killGrace = std::chrono::seconds(1);
    limits.outputCap = 64 * 1024;
    const QStringList arguments{u"--version"_s};
    ScriptRunner::Outcome outcome;
    // The try spans both the call and the co_await, so a FileError thrown at either point gives
    // none.
    try {
        auto running = ScriptRunner::run(path, arguments, limits, ScriptRunner::reaper(), CancellationToken());
        outcome = co_await std::move(running);
    } catch (const FileError &) {
        co_return std::nullopt;
    }
    if (outcome.end != ScriptRunner::Outcome::End::Finished || outcome.exitCode != 0)
        co_return std::nullopt;
    const QString printed = QString::fromUtf8(outcome.standardOutput).trimmed();
    if (printed.isEmpty())
        co_return std::nullopt;
    co_return printed;
}

QUrl downloadPage()
{
    return QUrl(AppInfo::downloadPage());
}

} // namespace TerminalApp

namespace CodeLinks {

std::optional<QUrl> mail(const QString &subject, const QString &body)
{
    const QString address = AppInfo::supportAddress();
    if (address.isEmpty())
        return std::nullopt;
    QUrl url;
    url.setScheme(u"mailto"_s);
    url.setPath(address);
    // Encoded by hand: QUrlQuery leaves "&", "=", "+" and "#" of a value ambiguous in a mail link.
    const auto encoded = [](const QString &text) { return QString::fromLatin1(QUrl::toPercentEncoding(text)); };
    // A subject of "A&B" becomes "A%26B", so the one bare "&" left is the separator between the
    // two items.
    url.setQuery(u"subject="_s + encoded(subject) + u"&body="_s + encoded(body), QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

} // namespace CodeLinks
