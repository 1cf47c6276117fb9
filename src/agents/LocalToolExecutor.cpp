/*
 * Takes one tool call from a model and turns it into a text result. execute() is the way in: it
 * refuses names that are unknown or were not offered, runs a built-in tool by its name, and hands
 * other names first to the connectors, then to the tool registry. The file tools read arguments
 * and folders first, do their lookup in ReadingTools off the main thread, and return its text
 * through the coroutine. The context stored by setRun() stays in force until it is called again,
 * while the approval hook belongs to the class, not to one instance.
 */
#include "agents/LocalToolExecutor.h"

#include "agents/ReadingTools.h"
#include "agents/ToolArguments.h"
#include "agents/ToolError.h"
#include "agents/VoduzoWorkspace.h"
#include "code/UndoHistory.h"
#include "connectors/ConnectorRegistry.h"
#include "core/Async.h"
#include "core/Errors.h"
#include "core/Text.h"
#include "platform/UserDefaults.h"


using namespace Qt::StringLiterals;

namespace {
const QString errorPrefix = u"[error] "_s;
} // namespace

LocalToolExecutor::Services LocalToolExecutor::sharedServices()
{
    // These fill the first four members in the order Services declares them; the remaining members
    // take the defaults written there.
    return {VoduzoWorkspace::shared(), ConnectorRegistry::shared(), UndoHistory::shared(), UserDefaults::shared()};
}

LocalToolExecutor::LocalToolExecutor(Services services, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
{
}

LocalToolExecutor::~LocalToolExecutor() = default;

namespace {
LocalToolExecutor::ConfirmationHook &hookSlot()
{
    static LocalToolExecutor::ConfirmationHook hook;
    return hook;
}
} // namespace

const LocalToolExecutor::ConfirmationHook &LocalToolExecutor::onConfirmationRequired()
{
    // The reference is to the slot itself, so a caller that keeps it sees a hook installed later.
    return hookSlot();
}

void LocalToolExecutor::setOnConfirmationRequired(ConfirmationHook hook)
{
    hookSlot() = std::move(hook);
}

void LocalToolExecutor::setRun(std::optional<QUuid> checkpoint, std::optional<QString> pinnedApp,
                               SandboxMode editPolicy)
{
    m_checkpoint = checkpoint;
    m_pinnedApp = std::move(pinnedApp);
    m_editPolicy = editPolicy;
}

void LocalToolExecutor::note(const QString &text)
{
    if (m_checkpoint)
        m_services.undo.note(*m_checkpoint, text);
}

const QSet<QString> &LocalToolExecutor::skippedFolders()
{
    // Built on first use and only read afterwards. listFiles() calls this from its worker, which
    // works because the language makes the initialisation of a local static thread-safe.
    static const QSet<QString> names{u"node_modules"_s, u".build"_s, u"build"_s, u"DerivedData"_s,
                                     u"Pods"_s,         u".git"_s,   u"dist"_s,  u".gradle"_s};
    return names;
}

QCoro::Task<QString> LocalToolExecutor::execute(AIToolCall call, QSet<QString> offered, CancellationToken token)
{
    const QString name = call.function.name;
    const QString arguments = call.function.arguments;
    static const QSet<QString> localNames{u"read_file"_s,   u"list_files"_s,   u"edit_code"_s,
                                          u"write_file"_s,  u"search_files"_s, u"execute_applescript"_s};
    // A model may send any name back; only the start of a long one is repeated to it.
    const QString shownName = text::truncated(name, 100, u"…"_s);
    // This comes before the check of `offered`, so a misspelt name is answered as unknown, and
    // only a name that exists is answered as not offered.
    if (!localNames.contains(name) && !m_services.connectors.isConnectorTool(name)
        && !AIToolRegistry::tool(name, m_services.registered))
        co_return errorPrefix + u"Unknown tool: "_s + shownName;
    if (!offered.contains(name))
        co_return errorPrefix + u"The tool "_s + shownName + u" was not offered on this step, so it was not run."_s;

    QString result;
    bool local = true;
    try {
        if (name == u"read_file"_s)
            result = co_await readFile(arguments, token);
        else if (name == u"list_files"_s)
            result = co_await listFiles(arguments, token);
        else if (name == u"edit_code"_s)
            result = co_await editCode(arguments, token);
        else if (name == u"write_file"_s)
            result = co_await writeFile(arguments, token);
        else if (name == u"search_files"_s)
            result = co_await searchFiles(arguments, token);
        else if (name == u"execute_applescript"_s)
            result = co_await executeAppleScript(arguments, token);
        else
            local = false;
    } catch (const std::exception &error) {
        // Errors thrown on the way, such as noWorkspace from workspace(), end up here as text for
        // the model.
        result = errorPrefix + describeError(error);
    }
    if (local)
        co_return result;

    // Connectors are asked before the registry, so a name known to both runs as a connector tool.
    if (m_services.connectors.isConnectorTool(name)) {
        auto running = runConnectorTool(pinned(call), token);
        QString text = co_await std::move(running);
        co_return text;
    }
    // The shared pointer stays in the coroutine's frame, which keeps the tool alive until its run
    // has finished.
    if (std::shared_ptr<AITool> tool = AIToolRegistry::tool(name, m_services.registered)) {
        QString text = co_await tool->run(arguments);
        co_return text;
    }
    // A name added to `localNames` without a branch above would end here.
    co_return errorPrefix + u"Unknown tool: "_s + shownName;
}

QString LocalToolExecutor::workspace() const
{
    if (!m_services.workspace.hasFolder())
        throw ToolError::noWorkspace();
    return m_services.workspace.folder();
}

QStringList LocalToolExecutor::extraFolders() const
{
    return m_services.workspace.extraFolders();
}

QCoro::Task<QString> LocalToolExecutor::readFile(QString arguments, CancellationToken token)
{
    const ToolArguments::ReadFile args = ToolArguments::readFile(arguments);
    const QString folder = workspace();
    const QStringList extras = extraFolders();
    // The address is that of the object the reference is bound to, not of a member of this
    // executor. The worker therefore needs no `this`, but the PrivateFiles object must outlive the
    // work.
    const PrivateFiles *privateFiles = &m_services.privateFiles;
    auto work = [path = args.path, folder, extras, privateFiles] {
        return ReadingTools::readFile(path, folder, extras, *privateFiles);
    };
    QString text = co_await runOffMainThread(std::move(work));
    // The read itself is not given the token, so a cancellation during it is noticed only here,
    // and the text is then dropped. Listing and searching pass the token into their work instead.
    token.throwIfCancelled();
    co_return text;
}

QCoro::Task<QString> LocalToolExecutor::listFiles(QString arguments, CancellationToken token)
{
    // Stays empty when parsing throws a VantryError; an exception of another type still goes up to
    // execute().
    std::optional<QString> path;
    try {
        path = ToolArguments::listFiles(arguments).path;
    } catch (const VantryError &) {
        // Arguments that do not read list the whole folder.
    }
    const QString folder = workspace();
    const QStringList extras = extraFolders();
    const PrivateFiles *privateFiles = &m_services.privateFiles;
    auto work = [path, folder, extras, token, privateFiles] {
        return ReadingTools::listFiles(path, folder, extras, skippedFolders(), token, *privateFiles);
    };
    QString text = co_await runOffMainThread(std::move(work));
    co_return text;
}

QCoro::Task<QString> LocalToolExecutor::searchFiles(QString arguments, CancellationToken token)
{
    const ToolArguments::SearchFiles args = ToolArguments::searchFiles(arguments);
    // Refused before the workspace is looked at. Only a query of length zero is caught here; one
    // made of spaces goes on to the search.
    if (args.query.isEmpty())
        throw ToolError::invalidArguments();
    const QString folder = workspace();
    const QStringList extras = extraFolders();
    const PrivateFiles *privateFiles = &m_services.privateFiles;
    auto work = [args, folder, extras, token, privateFiles] {
        return ReadingTools::searchFiles(args.query, args.path, folder, extras, token, *privateFiles);
    };
    QString text = co_await runOffMainThread(std::move(work));
    co_return text;
}
