#include "code/GitChanges.h"

#include "agents/TextFiles.h"
#include "agents/VoduzoWorkspace.h"
#include "code/VantryHome.h"
#include "core/Async.h"
#include "core/Log.h"
#include "core/Text.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <qcoro/qcoroprocess.h>

#include <array>
#include <memory>

using namespace Qt::StringLiterals;

GitError::GitError(Kind kind, QString description)
    : VantryError(std::move(description))
    , m_kind(kind)
{
}

GitError GitError::notInstalled()
{
    return GitError(Kind::NotInstalled, u"Git isn't installed on this computer, so Vantry can't read the project's changes. Install git and try again."_s);
}

GitError GitError::timedOut(int seconds)
{
    return GitError(Kind::TimedOut, u"Git didn't answer within %1 seconds, so it was stopped. Try again in a moment."_s.arg(seconds));
}

namespace GitChanges {
namespace {
// What one untracked file adds to the listing, and how many of its bytes count as shown.
struct Shown {
    QString text;
    qint64 bytes = 0;
};

Shown showUntracked(const QString &folder, const QString &path)
{
    if (looksSecret(path))
        return {u"[not shown: it may hold keys or passwords]\n"_s};
    std::optional<ConfinedPath> location;
    try {
        location = VoduzoWorkspace::confine(path, folder, {});
    } catch (const std::exception &) {
        return {u"[not shown: outside the folder, or private]\n"_s};
    }
    TextFiles::Prefix prefix;
    try {
        prefix = TextFiles::readPrefix(*location, maxUntrackedFileBytes);
    } catch (const std::exception &) {
        return {u"[not readable]\n"_s};
    }
    if (prefix.size > maxUntrackedFileBytes)
        return {u"[not shown: %1 bytes, too large]\n"_s.arg(prefix.size)};
    const std::optional<QString> text =
        prefix.bytes.contains('\0') ? std::nullopt : TextFiles::decode(prefix.bytes);
    if (!text)
        return {u"[not shown: %1 bytes, not text]\n"_s.arg(prefix.size)};
    QStringList lines = text->split(u'\n');
    if (lines.last().isEmpty())
        lines.removeLast();
    QString shown = u"--- /dev/null\n+++ b/"_s + path + u"\n@@ -0,0 +1,"_s + QString::number(lines.size()) + u" @@\n"_s;
    for (const QString &line : std::as_const(lines))
        shown += u'+' + line + u'\n';
    return {shown, prefix.size};
}

QString listUntracked(const QString &folder, const QStringList &paths, int maxFiles, qint64 maxBytes)
{
    QString out;
    qint64 bytes = 0;
    for (qsizetype handled = 0; handled < paths.size(); ++handled) {
        if (handled >= maxFiles || bytes >= maxBytes) {
            out += u"\n["_s + QString::number(paths.size() - handled) + u" more untracked files not shown]\n"_s;
            break;
        }
        const QString &path = paths.at(handled);
        out += u"diff --git a/"_s + path + u" b/"_s + path + u"\nnew file, not yet tracked by git\n"_s;
        const Shown shown = showUntracked(folder, path);
        out += shown.text;
        bytes += shown.bytes;
    }
    return out;
}
} // namespace

QStringList git()
{
    return {u"git"_s, u"-c"_s, u"core.fsmonitor=false"_s, u"-c"_s, u"core.hooksPath=/dev/null"_s};
}

namespace {
QProcessEnvironment gitEnvironment(const QList<std::pair<QString, QString>> &overrides)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"GIT_TERMINAL_PROMPT"_s, u"0"_s);
    environment.insert(u"GIT_OPTIONAL_LOCKS"_s, u"0"_s);
    environment.remove(u"GIT_EXTERNAL_DIFF"_s);
    environment.remove(u"GIT_PAGER"_s);
    // Passed through the environment rather than -c, so that a driver name holding "=" stays whole.
    environment.insert(u"GIT_CONFIG_COUNT"_s, QString::number(overrides.size()));
    for (qsizetype i = 0; i < overrides.size(); ++i) {
        environment.insert(u"GIT_CONFIG_KEY_%1"_s.arg(i), overrides.at(i).first);
        environment.insert(u"GIT_CONFIG_VALUE_%1"_s.arg(i), overrides.at(i).second);
    }
    return environment;
}

struct Outcome {
    bool succeeded = false;
    QByteArray output;
};

QCoro::Task<Outcome> execute(QString program, QStringList arguments, QString folder, QProcessEnvironment environment,
                             std::chrono::milliseconds timeout)
{
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(environment);
    process->setWorkingDirectory(folder);
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    auto awaitable = qCoro(process.get());
    const bool started = co_await awaitable.start(program, arguments, QIODevice::ReadOnly, timeout);
    if (!started) {
        logLine(u"GitChanges", u"git could not be started in the project folder"_s, LogLevel::Warning);
        co_return Outcome{};
    }
    const bool finished = co_await awaitable.waitForFinished(timeout);
    if (!finished) {
        process->kill();
        co_await awaitable.waitForFinished(std::chrono::seconds(5));
        const int seconds = int(std::chrono::duration_cast<std::chrono::seconds>(timeout).count());
        logLine(u"GitChanges", u"git did not finish within %1 ms and was stopped"_s.arg(timeout.count()),
                LogLevel::Warning);
        throw GitError::timedOut(seconds);
    }
    if (process->exitStatus() != QProcess::NormalExit || process->exitCode() != 0)
        co_return Outcome{};
    Outcome outcome{true, process->readAllStandardOutput()};
    co_return outcome;
}

// Settings that make git run a command of the repository's choosing, switched off: every configured
// filter driver, the external diff and the pager. A cloned repository is untrusted input.
QCoro::Task<QList<std::pair<QString, QString>>> neutralised(QString program, QString folder,
                                                           std::chrono::milliseconds timeout)
{
    QList<std::pair<QString, QString>> overrides{{u"diff.external"_s, QString()}, {u"core.pager"_s, u"cat"_s}};
    const QStringList listing{u"config"_s, u"--null"_s, u"--name-only"_s, u"--get-regexp"_s, u"^filter\\."_s};
    const Outcome outcome = co_await execute(program, listing, folder, gitEnvironment(overrides), timeout);
    QSet<QString> drivers;
    for (const QByteArray &name : outcome.output.split('\0')) {
        const QString key = QString::fromUtf8(name).trimmed();
        const qsizetype last = key.lastIndexOf(u'.');
        if (key.startsWith(u"filter."_s) && last > 7)
            drivers.insert(key.mid(7, last - 7));
    }
    for (const QString &driver : std::as_const(drivers)) {
        for (const QString &setting : {u"clean"_s, u"smudge"_s, u"process"_s})
            overrides.append({u"filter."_s + driver + u'.' + setting, QString()});
        overrides.append({u"filter."_s + driver + u".required"_s, u"false"_s});
    }
    co_return overrides;
}
} // namespace

QCoro::Task<std::optional<QString>> run(QStringList arguments, QString folder, std::chrono::milliseconds timeout)
{
    if (VantryHome::isSandboxed() || arguments.isEmpty() || arguments.first() != u"git"_s)
        co_return std::nullopt;
    const QString program = QStandardPaths::findExecutable(u"git"_s);
    if (program.isEmpty())
        throw GitError::notInstalled();

    const auto overrides = co_await neutralised(program, folder, timeout);
    arguments.removeFirst();
    const Outcome outcome = co_await execute(program, arguments, folder, gitEnvironment(overrides), timeout);
    if (!outcome.succeeded)
        co_return std::nullopt;
    co_return TextFiles::decode(outcome.output);
}

QCoro::Task<bool> isRepository(QString folder)
{
    QStringList command = git() + QStringList{u"rev-parse"_s, u"--is-inside-work-tree"_s};
    std::optional<QString> output;
    // Git hanging or failing means the same here as no repository; git missing is told apart.
    try {
        output = co_await run(std::move(command), folder);
    } catch (const GitError &error) {
        if (error.kind() == GitError::Kind::NotInstalled)
            throw;
        co_return false;
    } catch (...) {
        co_return false;
    }
    co_return output && output->startsWith(u"true"_s);
}

QCoro::Task<std::optional<Pending>> pending(QString folder)
{
    QStringList statusCommand = git() + QStringList{u"status"_s, u"--porcelain"_s};
    const std::optional<QString> status = co_await run(std::move(statusCommand), folder);
    if (!status)
        co_return std::nullopt;
    QStringList unstagedCommand = git() + QStringList{u"diff"_s, u"--no-color"_s, u"--no-ext-diff"_s, u"--no-textconv"_s};
    QStringList stagedCommand = unstagedCommand + QStringList{u"--cached"_s};
    const std::optional<QString> unstaged = co_await run(std::move(unstagedCommand), folder);
    const std::optional<QString> staged = co_await run(std::move(stagedCommand), folder);
    const QString others = co_await untracked(folder, maxUntrackedFiles, maxUntrackedBytes);
    co_return Pending{staged.value_or(QString()) + unstaged.value_or(QString()) + others, *status};
}

QCoro::Task<QString> untracked(QString folder, int maxFiles, qint64 maxBytes)
{
    QStringList command = git() + QStringList{u"ls-files"_s, u"--others"_s, u"--exclude-standard"_s, u"-z"_s};
    const std::optional<QString> output = co_await run(std::move(command), folder);
    if (!output)
        co_return QString();
    const QStringList paths = output->split(QChar(0), Qt::SkipEmptyParts);
    auto job = [folder, paths, maxFiles, maxBytes] { return listUntracked(folder, paths, maxFiles, maxBytes); };
    co_return co_await runOffMainThread(std::move(job));
}

bool looksSecret(const QString &path)
{
    const QString name = path.mid(path.lastIndexOf(u'/') + 1).toLower();
    if (name == u".env"_s || name.startsWith(u".env."_s))
        return true;
    for (const auto stem : {u"id_rsa", u"id_ed25519", u"id_ecdsa"}) {
        if (name.startsWith(QStringView(stem)))
            return true;
    }
    for (const auto exact : {u".netrc", u".npmrc", u".pypirc", u".git-credentials", u"credentials", u"credentials.json"}) {
        if (name == QStringView(exact))
            return true;
    }
    // A leading dot starts a hidden name, not an extension.
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot <= 0)
        return false;
    const QStringView extension = QStringView(name).mid(dot + 1);
    for (const auto secret : {u"pem", u"key", u"p12", u"pfx", u"keystore", u"jks", u"ppk"}) {
        if (extension == QStringView(secret))
            return true;
    }
    return false;
}

QString clip(const QString &diff, qsizetype limit)
{
    if (text::graphemeCount(diff) <= limit)
        return diff;
    return text::graphemePrefix(diff, limit) + u"\n[diff cut short at "_s + QString::number(limit) + u" characters]"_s;
}

namespace {

// Whether a "diff --git a/<old> b/<new>" header has `fileName` as its old or new path, whole.
bool namesFile(const QString &header, const QString &fileName)
{
    const QString start = u"diff --git "_s;
    const QString rest = header.mid(start.size());
    const QString plainOld = u"a/"_s + fileName + u' ';
    const QString plainNew = u" b/"_s + fileName;
    const QString quotedOld = u"\"a/"_s + fileName + u"\" "_s;
    const QString quotedNew = u" \"b/"_s + fileName + u'"';
    return rest.startsWith(plainOld) || rest.endsWith(plainNew) || rest.startsWith(quotedOld)
        || rest.endsWith(quotedNew);
}

} // namespace

QString only(const QString &fileName, const QString &diff)
{
    QStringList kept;
    bool keeping = false;
    for (const QString &line : diff.split(u'\n')) {
        if (line.startsWith(u"diff --git"_s))
            keeping = namesFile(line, fileName);
        if (keeping)
            kept.append(line);
    }
    return kept.isEmpty() ? u"(no changes in "_s + fileName + u')' : kept.join(u'\n');
}

} // namespace GitChanges
