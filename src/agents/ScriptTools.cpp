// execute_applescript and the tools of connected apps: actions outside the conversation that the
// user approves one by one and that cannot be undone.
#include "agents/LocalToolExecutor.h"

#include "agents/PowerPointAppleScript.h"
#include "agents/TextFiles.h"
#include "agents/ToolArguments.h"
#include "agents/ToolError.h"
#include "connectors/ConnectorRegistry.h"
#include "core/Errors.h"
#include "core/Json.h"
#include "core/Text.h"

#include <QJsonDocument>
#include <QPointer>

#include <chrono>

using namespace Qt::StringLiterals;

namespace {
// Counted in graphemes, not bytes or UTF-16 units.
constexpr qsizetype scriptLengthLimit = 20000;

// Bytes that cannot be decoded give an empty text, the same as no output at all.
QString trimmedText(const QByteArray &bytes)
{
    return TextFiles::decode(bytes).value_or(QString()).trimmed();
}
} // namespace

namespace PowerPointAppleScript {

QString setSlideText(int slideIndex, const QString &title, const QString &body)
{
    // Backslashes go first. In the other order, the backslash put before a quote would itself be
    // doubled, and the quote would end the AppleScript string early.
    const auto escaped = [](QString text) {
        return text.replace(u"\\"_s, u"\\\\"_s).replace(u"\""_s, u"\\\""_s);
    };
    return QStringList{
        u"tell application \"Microsoft PowerPoint\""_s,
        u"    tell slide "_s + QString::number(slideIndex) + u" of active presentation"_s,
        u"        set content of text range of text frame of shape 1 to \""_s + escaped(title) + u'"',
        u"        set content of text range of text frame of shape 2 to \""_s + escaped(body) + u'"',
        u"    end tell"_s,
        u"end tell"_s,
    }.join(u'\n');
}

} // namespace PowerPointAppleScript

// Everything that can rule the script out without the user is checked first: length, interpreter,
// reaper, and a hook to ask through. A refusal or a missing hook returns text the model can act
// on, while the other failures throw.
QCoro::Task<QString> LocalToolExecutor::executeAppleScript(QString arguments, CancellationToken token)
{
    const ToolArguments::AppleScript args = ToolArguments::appleScript(arguments);
    if (text::graphemeCount(args.script) > scriptLengthLimit)
        throw ToolError::scriptTooLong();
    // Nothing to ask the user about where no interpreter exists.
    const std::optional<QString> program = ScriptRunner::osascript(m_services.defaults);
    if (!program)
        throw ToolError::scriptFailed(u"AppleScript is not available on this system."_s);
    if (!m_services.scriptReaper)
        throw ToolError::scriptFailed(
            u"The script was not run: vantry-script-reaper, which ends whatever a script leaves running, is "
            "missing from this installation of Vantry."_s);
    const ConfirmationHook hook = onConfirmationRequired();
    if (!hook)
        co_return u"[error] Running AppleScript needs the user's approval, and there is nowhere to ask."_s;

    // The executor may be destroyed while the user decides. The pointer is tested after the wait,
    // before any member is used again.
    QPointer<LocalToolExecutor> self(this);
    PendingToolCall request{QUuid::createUuid(), u"execute_applescript"_s,
                            u"Run this AppleScript on your computer:\n\n"_s + args.script, ConnectorRisk::Automation};
    auto asking = Approval::ask(hook, std::move(request), token);
    const bool approved = co_await std::move(asking);
    if (!approved)
        co_return u"[error] The user declined to run that script. Do not retry it; ask what they would like instead."_s;
    if (!self)
        throw CancelledError();
    // Noted before the run, so a script that fails or times out is still on record: it may have
    // changed something by then.
    note(u"Ran an AppleScript on your computer"_s);
    QString result = co_await runWithOsascript(*program, args.script, token);
    co_return result;
}

// Once the script has been awaited, only locals and parameters are used, so this needs no check
// that the executor still exists.
QCoro::Task<QString> LocalToolExecutor::runWithOsascript(QString program, QString script, CancellationToken token)
{
    // Copied before the wait because the timeout error reports the limit afterwards.
    const ScriptRunner::Limits limits = m_services.scriptLimits;
    auto running = ScriptRunner::run(program, {u"-e"_s, script}, limits, m_services.scriptReaper, token);
    const ScriptRunner::Outcome outcome = co_await std::move(running);
    switch (outcome.end) {
    case ScriptRunner::Outcome::End::TimedOut:
        throw ToolError::scriptTimedOut(limits.timeLimit);
    case ScriptRunner::Outcome::End::Cancelled:
        throw CancelledError();
    case ScriptRunner::Outcome::End::Finished:
        break;
    }
    // A non-zero exit makes standard error the failure's text; on success standard error is
    // dropped.
    if (outcome.exitCode != 0)
        throw ToolError::scriptFailed(trimmedText(outcome.standardError));
    const QString out = trimmedText(outcome.standardOutput);
    // A script that prints nothing, or only white space, still gives the model a clear success
    // message.
    co_return out.isEmpty() ? u"Script executed successfully."_s : out;
}

// Ties find_tools to the pinned app by rewriting the call's arguments; other calls, and calls made
// with no app pinned, come back unchanged.
AIToolCall LocalToolExecutor::pinned(const AIToolCall &call) const
{
    if (!m_pinnedApp || call.function.name != u"find_tools"_s)
        return call;
    // Arguments that do not parse as an object become an empty one, so the call then carries the
    // app alone.
    QJsonObject arguments = json::parseObject(call.function.arguments.toUtf8()).value_or(QJsonObject());
    // Replaces an app the model named itself: with "b" pinned, {"app":"a","query":"x"} becomes
    // {"app":"b","query":"x"}.
    arguments.insert(u"app"_s, *m_pinnedApp);
    AIToolCall bound = call;
    bound.function.arguments = QString::fromUtf8(QJsonDocument(arguments).toJson(QJsonDocument::Compact));
    return bound;
}

// Runs a connector's tool in up to two passes. The first passes false for approval, and the
// registry either finishes or describes what needs confirming; only after the user agrees does the
// second pass true.
QCoro::Task<QString> LocalToolExecutor::runConnectorTool(AIToolCall call, CancellationToken token)
{
    QPointer<LocalToolExecutor> self(this);
    ConnectorRegistry *connectors = &m_services.connectors;
    // Both passes use this same name and these same arguments, so the approved call is the one
    // carried out.
    const QString name = call.function.name;
    const QString arguments = call.function.arguments;
    auto first = connectors->execute(name, arguments, false, token);
    const ConnectorRegistry::Outcome outcome = co_await std::move(first);
    if (const auto *finished = std::get_if<ConnectorRegistry::Finished>(&outcome))
        co_return finished->text;

    const PendingToolCall request = std::get<ConnectorRegistry::NeedsConfirmation>(outcome).request;
    const ConfirmationHook hook = onConfirmationRequired();
    // Reached only when the registry asked for confirmation; a tool that finishes in the first
    // pass needs no hook.
    if (!hook)
        co_return u"[error] "_s + request.summary
            + u" needs the user's approval, and there is nowhere to ask. Tell them what you wanted to do instead."_s;
    auto asking = Approval::ask(hook, request, token);
    const bool approved = co_await std::move(asking);
    if (!approved)
        co_return u"[error] The user declined: "_s + request.summary
            + u". Do not retry it; ask what they would like instead."_s;
    // As with scripts, an approval that arrives after the executor is gone counts as cancelled,
    // and the action is not carried out.
    if (!self)
        throw CancelledError();
    note(request.summary);
    auto second = connectors->execute(name, arguments, true, token);
    const ConnectorRegistry::Outcome confirmed = co_await std::move(second);
    if (const auto *finished = std::get_if<ConnectorRegistry::Finished>(&confirmed))
        co_return finished->text;
    // A second request for confirmation ends the call with an error instead of asking the user
    // again, so the exchange cannot loop.
    co_return u"[error] That action could not be approved."_s;
}
