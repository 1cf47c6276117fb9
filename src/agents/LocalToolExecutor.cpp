#include "agents/LocalToolExecutor.h"

#include "agents/ReadingTools.h"
#include "agents/ToolArguments.h"
#include "agents/ToolError.h"
#include "agents/VoduzoWorkspace.h"
#include "core/Async.h"
#include "core/Errors.h"


using namespace Qt::StringLiterals;

namespace {
const QString errorPrefix = u"[error] "_s;
} // namespace

LocalToolExecutor::LocalToolExecutor(VoduzoWorkspace &workspace, AIToolRegistry::ToolList registered,
                                     QObject *parent)
    : QObject(parent)
    , m_workspace(workspace)
    , m_registered(std::move(registered))
{
}

LocalToolExecutor::~LocalToolExecutor() = default;

const QSet<QString> &LocalToolExecutor::skippedFolders()
{
    static const QSet<QString> names{u"node_modules"_s, u".build"_s, u"build"_s, u"DerivedData"_s,
                                     u"Pods"_s,         u".git"_s,   u"dist"_s,  u".gradle"_s};
    return names;
}

QCoro::Task<QString> LocalToolExecutor::execute(AIToolCall call, QSet<QString> offered, CancellationToken token)
{
    const QString name = call.function.name;
    const QString arguments = call.function.arguments;
    if (!offered.contains(name))
        co_return errorPrefix + u"The tool "_s + name + u" was not offered on this step, so it was not run."_s;

    QString result;
    bool local = true;
    try {
        if (name == u"read_file"_s)
            result = co_await readFile(arguments, token);
        else if (name == u"list_files"_s)
            result = co_await listFiles(arguments, token);
        else if (name == u"search_files"_s)
            result = co_await searchFiles(arguments, token);
        else
            local = false;
    } catch (const std::exception &error) {
        result = errorPrefix + describeError(error);
    }
    if (local)
        co_return result;

    if (std::shared_ptr<AITool> tool = AIToolRegistry::tool(name, m_registered)) {
        QString text = co_await tool->run(arguments);
        co_return text;
    }
    co_return errorPrefix + u"Unknown tool: "_s + name;
}

QString LocalToolExecutor::workspace() const
{
    if (!m_workspace.hasFolder())
        throw ToolError::noWorkspace();
    return m_workspace.folder();
}

QStringList LocalToolExecutor::extraFolders() const
{
    return m_workspace.extraFolders();
}

QCoro::Task<QString> LocalToolExecutor::readFile(QString arguments, CancellationToken token)
{
    const ToolArguments::ReadFile args = ToolArguments::readFile(arguments);
    const QString folder = workspace();
    const QStringList extras = extraFolders();
    auto work = [path = args.path, folder, extras] { return ReadingTools::readFile(path, folder, extras); };
    QString text = co_await runOffMainThread(std::move(work));
    token.throwIfCancelled();
    co_return text;
}

QCoro::Task<QString> LocalToolExecutor::listFiles(QString arguments, CancellationToken token)
{
    std::optional<QString> path;
    try {
        path = ToolArguments::listFiles(arguments).path;
    } catch (const VantryError &) {
        // Arguments that do not read list the whole folder.
    }
    const QString folder = workspace();
    const QStringList extras = extraFolders();
    auto work = [path, folder, extras, token] {
        return ReadingTools::listFiles(path, folder, extras, skippedFolders(), token);
    };
    QString text = co_await runOffMainThread(std::move(work));
    co_return text;
}

QCoro::Task<QString> LocalToolExecutor::searchFiles(QString arguments, CancellationToken token)
{
    const ToolArguments::SearchFiles args = ToolArguments::searchFiles(arguments);
    if (args.query.isEmpty())
        throw ToolError::invalidArguments();
    const QString folder = workspace();
    const QStringList extras = extraFolders();
    auto work = [args, folder, extras, token] {
        return ReadingTools::searchFiles(args.query, args.path, folder, extras, token);
    };
    QString text = co_await runOffMainThread(std::move(work));
    co_return text;
}
