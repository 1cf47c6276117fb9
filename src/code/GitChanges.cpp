#include "code/GitChanges.h"

#include "agents/TextFiles.h"
#include "agents/VoduzoWorkspace.h"
#include "code/VantryHome.h"
#include "core/Async.h"
#include "core/EscapedNames.h"
#include "core/Log.h"
#include "core/Text.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <qcoro/qcoroprocess.h>

#include <algorithm>
#include <array>
#include <iterator>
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

// `path` is a real path, relative to the folder, as git gave it.
Shown showUntracked(const QString &folder, const QString &path)
{
    if (looksSecret(path))
        return {u"[not shown: it may hold keys or passwords]\n"_s};
    std::optional<ConfinedPath> location;
    try {
        location = VoduzoWorkspace::confineReal(path, folder, {});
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
    QString shown = u"--- /dev/null\n+++ b/"_s + text::escapedPath(path) + u"\n@@ -0,0 +1,"_s
        + QString::number(lines.size()) + u" @@\n"_s;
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
        const QString shownPath = text::escapedPath(path);
        out += u"diff --git a/"_s + shownPath + u" b/"_s + shownPath + u"\nnew file, not yet tracked by git\n"_s;
        const Shown shown = showUntracked(folder, path);
        out += shown.text;
        bytes += shown.bytes;
    }
    return out;
}

// The path git wrote between double quotes from the quote at `at` (C escapes, bytes above 0x7F in
// octal): its bytes, and where the text goes on after the closing quote; none when it is not one.
std::optional<std::pair<QByteArray, qsizetype>> quotedPath(QStringView line, qsizetype at)
{
    QByteArray bytes;
    QString plain;
    for (qsizetype i = at + 1; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (c == u'"') {
            bytes += plain.toUtf8();
            return std::pair{bytes, i + 1};
        }
        if (c != u'\\') {
            plain += c;
            continue;
        }
        bytes += plain.toUtf8();
        plain.clear();
        if (++i == line.size())
            return std::nullopt;
        static constexpr std::pair<char16_t, char> named[] = {{u'a', '\a'}, {u'b', '\b'}, {u't', '\t'},
                                                              {u'n', '\n'}, {u'v', '\v'}, {u'f', '\f'},
                                                              {u'r', '\r'}, {u'"', '"'},   {u'\\', '\\'}};
        const char16_t escape = line.at(i).unicode();
        const auto known = std::find_if(std::begin(named), std::end(named),
                                        [escape](const auto &pair) { return pair.first == escape; });
        if (known != std::end(named)) {
            bytes += known->second;
            continue;
        }
        const auto octal = [&line](qsizetype j) { return j < line.size() && line.at(j) >= u'0' && line.at(j) <= u'7'; };
        if (escape < u'0' || escape > u'3' || !octal(i + 1) || !octal(i + 2))
            return std::nullopt;
        bytes += char(((escape - u'0') << 6) | ((line.at(i + 1).unicode() - u'0') << 3) | (line.at(i + 2).unicode() - u'0'));
        i += 2;
    }
    return std::nullopt;
}

// A line of git's with each quoted path in it as the app shows names.
QString shownPaths(const QString &line)
{
    QString shown;
    qsizetype at = 0;
    for (qsizetype quote = line.indexOf(u'"'); quote >= 0; quote = line.indexOf(u'"', at)) {
        const auto path = quotedPath(line, quote);
        if (!path)
            break;
        shown += QStringView(line).sliced(at, quote - at);
        shown += text::escapedPath(text::decodedName(path->first));
        at = path->second;
    }
    if (at == 0)
        return line;
    shown += QStringView(line).sliced(at);
    return shown;
}

// git's diff with the paths of its header lines as the app shows names. Only the lines of a
// section before its first hunk are headers: a changed line may hold quotes of its own.
QString shownDiff(const QString &diff)
{
    if (!diff.contains(u'"'))
        return diff;
    QStringList lines = diff.split(u'\n');
    bool header = false;
    for (QString &line : lines) {
        if (line.startsWith(u"diff --git "_s))
            header = true;
        else if (line.startsWith(u"@@"_s))
            header = false;
        if (header)
            line = shownPaths(line);
    }
    return lines.join(u'\n');
}

QString shownStatus(const QString &status)
{
    if (!status.contains(u'"'))
        return status;
    QStringList lines = status.split(u'\n');
    for (QString &line : lines)
        line = shownPaths(line);
    return lines.join(u'\n');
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

namespace {
// What run() runs, its standard output as bytes.
QCoro::Task<std::optional<QByteArray>> output(QStringList arguments, QString folder, std::chrono::milliseconds timeout)
{
    if (VantryHome::isSandboxed() || arguments.isEmpty() || arguments.first() != u"git"_s)
        co_return std::nullopt;
    const QString program = QStandardPaths::findExecutable(u"git"_s);
    if (program.isEmpty())
        throw GitError::notInstalled();

    auto overrides = co_await neutralised(program, folder, timeout);
    // Paths that are not plain ASCII come quoted, whatever the user set, so that the output is
    // text and the quoted ones can be shown as the app shows names.
    overrides.append({u"core.quotePath"_s, u"true"_s});
    arguments.removeFirst();
    const Outcome outcome = co_await execute(program, arguments, folder, gitEnvironment(overrides), timeout);
    if (!outcome.succeeded)
        co_return std::nullopt;
    co_return outcome.output;
}
} // namespace

QCoro::Task<std::optional<QString>> run(QStringList arguments, QString folder, std::chrono::milliseconds timeout)
{
    auto running = output(std::move(arguments), std::move(folder), timeout);
    const std::optional<QByteArray> bytes = co_await std::move(running);
    if (!bytes)
        co_return std::nullopt;
    co_return TextFiles::decode(*bytes);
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
    co_return Pending{shownDiff(staged.value_or(QString())) + shownDiff(unstaged.value_or(QString())) + others,
                      shownStatus(*status)};
}

QCoro::Task<QString> untracked(QString folder, int maxFiles, qint64 maxBytes)
{
    QStringList command = git() + QStringList{u"ls-files"_s, u"--others"_s, u"--exclude-standard"_s, u"-z"_s};
    auto listing = output(std::move(command), folder, commandTimeout);
    const std::optional<QByteArray> listed = co_await std::move(listing);
    if (!listed)
        co_return QString();
    // With -z git gives each path as the system's bytes, unquoted.
    QStringList paths;
    for (const QByteArray &path : listed->split('\0')) {
        if (!path.isEmpty())
            paths.append(text::decodedName(path));
    }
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

// Whether a "diff --git a/<old> b/<new>" header has the path `shown` (as the app shows names) as
// its old or new path, whole. A header as git writes it, quoted, is read as the app shows it.
bool namesFile(const QString &header, const QString &shown)
{
    const QString start = u"diff --git "_s;
    const QString rest = header.mid(start.size());
    const QString paths = rest.startsWith(u'"') ? shownPaths(rest) : rest;
    return paths.startsWith(u"a/"_s + shown + u' ') || paths.endsWith(u" b/"_s + shown);
}

} // namespace

QString only(const QString &fileName, const QString &diff)
{
    // The name as typed, shown again: its escapes in either case, or its characters typed raw,
    // stand for the same bytes.
    const QString shown = text::escapedPath(text::unescapedPath(fileName).value_or(fileName));
    QStringList kept;
    bool keeping = false;
    for (const QString &line : diff.split(u'\n')) {
        if (line.startsWith(u"diff --git"_s))
            keeping = namesFile(line, shown);
        if (keeping)
            kept.append(line);
    }
    return kept.isEmpty() ? u"(no changes in "_s + fileName + u')' : kept.join(u'\n');
}

} // namespace GitChanges
