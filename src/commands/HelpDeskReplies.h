#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

// The texts of the diagnostics and help-desk commands (/doctor, /bug, /feedback, /update,
// /terminal-setup) and of /connectors, built from what the commands found.
namespace HelpDeskReplies {

// One line of the /doctor checklist.
struct Check {
    QString name;
    bool ok = false;
    QString detail;
    bool operator==(const Check &) const = default;
};

// The server's health address: the server address without a trailing "/v1", then "/health";
// none without a server address.
[[nodiscard]] std::optional<QUrl> healthURL(const QString &serverAddress);

// "Signed in": the address, else which provider; `signedIn` false gives the failing line.
[[nodiscard]] Check signedIn(bool signedIn, const std::optional<QString> &email, bool microsoft);
// "Server" without a server address: the own-key providers that answer instead, if any.
[[nodiscard]] Check serverWithoutAddress(const QStringList &ownKeyProviders);
// "Server" asked at its health address: the status and the body's "ok" decide.
[[nodiscard]] Check serverAnswered(const QUrl &health, int status, const QByteArray &body);
// "Models", when the health body says whether the server has a model key; none otherwise.
[[nodiscard]] std::optional<Check> models(const QByteArray &body);
[[nodiscard]] Check serverFailed(const QString &reason);
// "Voduzo folder": none chosen, or the folder (home shown as "~") and how it can be reached.
[[nodiscard]] Check voduzoFolder(const std::optional<QString> &folder, bool readable, bool writable);
// "Git": what git says of the Voduzo folder; a problem when git is not installed.
enum class GitProbe { Repository, NotRepository, NotInstalled };
[[nodiscard]] Check git(GitProbe probe);
[[nodiscard]] Check connectors(const std::optional<QString> &lastError, int connected);
[[nodiscard]] Check terminalChats(bool needsAccess, qsizetype count);

// The /doctor reply: a heading naming the problems, then one line per check.
[[nodiscard]] QString doctorReport(const QList<Check> &checks);

// What a bug report names besides the checks.
struct BugFacts {
    QString version;
    QString system;
    QString model;
    // The effort's name; "default" when none is chosen.
    QString effort;
    QString sandbox;
    std::optional<QString> lastError;
    // What the user typed after /bug.
    QString text;
};
[[nodiscard]] QString bugBody(const BugFacts &facts, const QList<Check> &checks);
[[nodiscard]] QString bugReply(const QString &supportAddress, const QString &body);
[[nodiscard]] QString feedbackReply(const QString &supportAddress);
[[nodiscard]] QString updateReply();

// /terminal-setup: the curl line of the install script, never run here.
[[nodiscard]] QString installCommand(const QString &scriptAddress);
[[nodiscard]] QString terminalSandboxed(const QString &scriptAddress);
[[nodiscard]] QString terminalMissing(const QString &scriptAddress);
// `path` and `chats` are shown as given; the caller abbreviates the home folder.
[[nodiscard]] QString terminalFound(const QString &path, const std::optional<QString> &version, const QString &chats,
                                    const QString &scriptAddress);

// /connectors.
[[nodiscard]] QString connectorsWhichApp();
[[nodiscard]] QString connectorSignInStarted(const QString &slug);
[[nodiscard]] QString connectorSignInFailed(const QString &slug, const QString &reason);
// The display names of the connected apps in order, or the refresh's failure.
[[nodiscard]] QString connectorsRefreshed(const std::optional<QString> &lastError, const QStringList &connected);

} // namespace HelpDeskReplies
