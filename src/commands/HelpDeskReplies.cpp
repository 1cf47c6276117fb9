/*
 * Turns facts that the commands have already gathered into reply texts, and keeps no state between
 * calls. One group of functions makes a Check each, with a name, a pass mark and a detail;
 * doctorReport then renders the list as Markdown and bugBody as plain text. healthURL comes before
 * the server checks, since its result decides whether there is an answer to judge or only own keys
 * to name. The three /terminal-setup replies share installCommand for their last step.
 */
#include "commands/HelpDeskReplies.h"

#include "code/TranscriptMarkdown.h"
#include "commands/CodeReplies.h"
#include "core/Json.h"

#include <QJsonObject>
#include <QLocale>

using namespace Qt::StringLiterals;

namespace HelpDeskReplies {

namespace {
// Gives "1 problem", "2 problems" and "0 chats", with the digits grouped as the default locale
// does. Only words that take a plain "s" fit.
QString counted(qsizetype count, const QString &word)
{
    return QLocale().toString(count) + u' ' + word + (count == 1 ? QString() : u"s"_s);
}

QJsonObject healthBody(const QByteArray &body)
{
    // Read leniently: anything but an object counts as an empty one.
    return json::parseObject(body).value_or(QJsonObject());
}
} // namespace

std::optional<QUrl> healthURL(const QString &serverAddress)
{
    if (serverAddress.isEmpty())
        return std::nullopt;
    QString base = serverAddress;
    // The health address sits beside "/v1", not under it: "host/v1" loses its last three
    // characters and becomes "host/health", while "host" just gets "/health" added.
    if (base.endsWith(u"/v1"_s))
        base.chop(3);
    const QUrl url(base + u"/health"_s);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

Check signedIn(bool signedIn, const std::optional<QString> &email, bool microsoft)
{
    if (!signedIn)
        return {u"Signed in"_s, false, u"not signed in — /login"_s};
    // An empty address counts as none, so the line falls back on the provider's name instead of
    // showing a blank detail.
    if (email && !email->isEmpty())
        return {u"Signed in"_s, true, *email};
    return {u"Signed in"_s, true, microsoft ? u"with Microsoft"_s : u"with Google"_s};
}

Check serverWithoutAddress(const QStringList &ownKeyProviders)
{
    if (ownKeyProviders.isEmpty())
        return {u"Server"_s, false, u"this build has no way to reach a model"_s};
    return {u"Server"_s, true, u"this build talks to "_s + ownKeyProviders.join(u", "_s) + u" directly"_s};
}

Check serverAnswered(const QUrl &health, int status, const QByteArray &body)
{
    // Only an explicit false fails here. A missing "ok", or a body that is not an object, leaves
    // the decision to the status: 200 with an empty body passes, 200 with "ok" false fails, and
    // 503 fails whatever the body says.
    const bool saysOk = healthBody(body).value(u"ok"_s) != QJsonValue(false);
    const QString host = health.host(QUrl::FullyEncoded);
    return {u"Server"_s, status == 200 && saysOk, host.isEmpty() ? health.toString() : host};
}

std::optional<Check> models(const QByteArray &body)
{
    // A missing or non-boolean value gives no line at all rather than a failing one, since the
    // server then said nothing about its key. The HTTP status plays no part.
    const QJsonValue key = healthBody(body).value(u"keyConfigured"_s);
    if (!key.isBool())
        return std::nullopt;
    return Check{u"Models"_s, key.toBool(), key.toBool() ? u"available"_s : u"the server has no model key"_s};
}

Check serverFailed(const QString &reason)
{
    return {u"Server"_s, false, reason};
}

Check voduzoFolder(const std::optional<QString> &folder, bool readable, bool writable)
{
    if (!folder)
        return {u"Voduzo folder"_s, false, u"none chosen — + menu, Voduzo folder…"_s};
    const QString shown = TranscriptMarkdown::abbreviatingHome(*folder);
    // An unreadable folder fails whatever the write flag says; a folder that is readable but not
    // writable still passes, marked "(read only)".
    if (!readable)
        return {u"Voduzo folder"_s, false, shown + u" — can't be read; choose it again"_s};
    return {u"Voduzo folder"_s, true, writable ? shown : shown + u" (read only)"_s};
}

Check git(GitProbe probe)
{
    switch (probe) {
    case GitProbe::Repository:
        return {u"Git"_s, true, u"this folder is a repository"_s};
    // Leaves the switch for the last return. Having no repository passes, because /diff and
    // reviews then use the chat's own changes; only a missing git counts as a problem.
    case GitProbe::NotRepository:
        break;
    case GitProbe::NotInstalled:
        return {u"Git"_s, false, u"git was not found (/diff and reviews use this chat's changes)"_s};
    }
    return {u"Git"_s, true, u"not a repository (/diff and reviews use this chat's changes)"_s};
}

Check connectors(const std::optional<QString> &lastError, int connected)
{
    // An error wins over the count, so apps that are still connected are not mentioned. Having
    // none connected is no problem and passes.
    if (lastError)
        return {u"Connectors"_s, false, *lastError};
    return {u"Connectors"_s, true,
            connected == 0 ? u"none connected (/connectors)"_s : QString::number(connected) + u" connected"_s};
}

Check terminalChats(bool needsAccess, qsizetype count)
{
    // Passes, so that terminal chats not yet shown don't add to the problems in the doctor's
    // heading; the count is ignored.
    if (needsAccess)
        return {u"Terminal chats"_s, true, u"not shown yet — “Show terminal chats…” in the sidebar"_s};
    return {u"Terminal chats"_s, true, counted(count, u"chat"_s)};
}

QString doctorReport(const QList<Check> &checks)
{
    // Checks that were left out don't count, and an empty list reads as "all good". One failing
    // check gives "Doctor: 1 problem".
    const qsizetype problems = std::count_if(checks.cbegin(), checks.cend(), [](const Check &c) { return !c.ok; });
    QStringList lines{problems == 0 ? u"**Doctor: all good**"_s : u"**Doctor: "_s + counted(problems, u"problem"_s) + u"**"_s,
                      QString()};
    for (const Check &check : checks)
        lines.append(u"- "_s + (check.ok ? u"✓"_s : u"✗"_s) + u" **"_s + check.name + u"** — "_s + check.detail);
    return lines.join(u'\n');
}

QString bugBody(const BugFacts &facts, const QList<Check> &checks)
{
    QStringList lines{
        u"Vantry app bug report"_s,
        u"Version: "_s + facts.version + u" · direct download"_s,
        u"OS: "_s + facts.system,
        u"Model: "_s + facts.model + u", effort "_s + facts.effort + u", sandbox "_s + facts.sandbox,
        u"Last error: "_s + facts.lastError.value_or(u"none"_s),
        QString(),
        u"What happened:"_s,
        facts.text.isEmpty() ? u"(please describe it here)"_s : facts.text,
        QString(),
        u"Checks:"_s,
    };
    // "ok" is padded to the four characters of "FAIL" so that the names line up in plain text.
    for (const Check &check : checks)
        lines.append((check.ok ? u"ok  "_s : u"FAIL"_s) + u' ' + check.name + u": "_s + check.detail);
    lines.append(QString());
    // A promise to the user: a new field in BugFacts or a new check has to keep to it.
    lines.append(u"No sign-in token, conversation or file contents are included."_s);
    return lines.join(u'\n') + u'\n';
}

QString bugReply(const QString &supportAddress, const QString &body)
{
    return u"**Bug report**\n\nAn email to "_s + supportAddress
        + u" is open with this report — add what you were doing and send it. It holds versions and check results "
          u"only. If no email opened, copy it from here:\n\n"_s
        + CodeReplies::fenced(body, u"text"_s);
}

QString feedbackReply(const QString &supportAddress)
{
    return u"An email to "_s + supportAddress
        + u" is open — every message is read. For something broken, /bug writes a report you can send."_s;
}

QString updateReply()
{
    return u"Opening the download page. Install the new version over this one; your chats and settings are kept."_s;
}

QString installCommand(const QString &scriptAddress)
{
    // With -f curl fails on an HTTP error instead of passing the error page to bash; -sS hides the
    // progress but not the errors, and -L follows redirects.
    return CodeReplies::fenced(u"curl -fsSL "_s + scriptAddress + u" | bash"_s, u"sh"_s);
}

QString terminalSandboxed(const QString &scriptAddress)
{
    return u"**Terminal**\n\nThis version of Vantry can't look outside its own folder, so it can't tell whether the "
           u"terminal app is installed. To install it, or to update it, run this in a terminal:\n\n"_s
        + installCommand(scriptAddress);
}

QString terminalMissing(const QString &scriptAddress)
{
    return u"**Terminal**\n\nThe Vantry terminal app isn't installed. It runs the same agent in a terminal, with the "
           u"same commands and chats. To install it, run this in a terminal:\n\n"_s
        + installCommand(scriptAddress) + u"\n\nThen type `vantry` in a project folder."_s;
}

QString terminalFound(const QString &path, const std::optional<QString> &version, const QString &chats,
                      const QString &scriptAddress)
{
    return u"**Terminal**\n\n- Installed: "_s + path + u"\n- Version: "_s + version.value_or(u"unknown"_s)
        + u"\n- Chats: "_s + chats + u", listed in the sidebar here\n\nType `vantry` in a project folder to start it. "
                                     u"Running the installer again updates it:\n\n"_s
        + installCommand(scriptAddress);
}

QString connectorsWhichApp()
{
    return u"Which app? /connectors add gmail"_s;
}

QString connectorSignInStarted(const QString &slug)
{
    // Worded as unfinished because the sign-in ends in the browser, after this reply is shown.
    return u"Finish signing in to "_s + slug
        + u" in your browser. It shows as connected in /connectors once that is done."_s;
}

QString connectorSignInFailed(const QString &slug, const QString &reason)
{
    return u"Couldn't start the "_s + slug + u" sign-in: "_s + reason;
}

QString connectorsRefreshed(const std::optional<QString> &lastError, const QStringList &connected)
{
    if (lastError)
        return u"Couldn't refresh your apps: "_s + *lastError;
    // The full stop is added only to joined names, as "none yet." already has its own.
    return u"Connected apps refreshed: "_s + (connected.isEmpty() ? u"none yet."_s : connected.join(u", "_s) + u'.');
}

} // namespace HelpDeskReplies
