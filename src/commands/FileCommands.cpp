// "/files", "/read" and "/search": the project's files, looked at without the model. The files are
// read off the main thread; the replies are built from values only.
#include "chat/ChatViewModel.h"

#include "agents/VoduzoWorkspace.h"
#include "code/ProjectFiles.h"
#include "code/TranscriptMarkdown.h"
#include "commands/FileReplies.h"
#include "core/Async.h"
#include "core/EscapedNames.h"

using namespace Qt::StringLiterals;

ProjectFileCalls ProjectFileCalls::real()
{
    // Each entry only forwards to ProjectFiles and captures nothing. The commands call through
    // this table, so another set of functions can take its place.
    return ProjectFileCalls{
        .list = [](const QString &path, const QString &root, const QStringList &extras, int limit,
                   const CancellationToken &token) { return ProjectFiles::list(path, root, extras, limit, token); },
        .read = [](const QString &path, const QString &root,
                   const QStringList &extras) { return ProjectFiles::read(path, root, extras); },
        .search = [](const QString &query, const QString &path, const QString &root, const QStringList &extras,
                     int limit, const CancellationToken &token) {
            return ProjectFiles::search(query, path, root, extras, limit, token);
        },
    };
}

namespace {

// What one command captured when it was typed.
struct Capture {
    // What was typed after the command: a folder, a file or the text to search for.
    QString argument;
    // The folder settings are copied when the command is typed, so a later change of folder does
    // not affect work already under way, and the worker need not touch the view model.
    QString root;
    QStringList extras;
    ProjectFileCalls calls;
    // Handed to list and search, which can stop early by it; read takes no token.
    CancellationToken token;
};

// The reply built from the work's result, or the error's text when the work threw.
template <typename Work, typename Build>
QCoro::Task<QString> replyFrom(Work work, Build build)
{
    // Covers the building of the reply as well as the work, so an exception from either becomes
    // the text. Both callables are taken by value because the coroutine's frame must own them
    // while it is suspended.
    try {
        auto running = runOffMainThread(std::move(work));
        auto result = co_await std::move(running);
        co_return build(std::move(result));
    } catch (...) {
        co_return describeCurrentError(std::current_exception());
    }
}

} // namespace

void ChatViewModel::listFiles(const QString &folder)
{
    const SlashCommand command(CodeCommand::Files);
    // Tested before anything is captured, since the work needs a root to resolve paths against.
    if (!m_services.workspace.hasFolder()) {
        answer(command, folder, FileReplies::chooseFolderFirst());
        return;
    }
    Capture capture{folder, m_services.workspace.folder(), m_services.workspace.extraFolders(),
                    m_services.projectFiles, m_fileWork.token()};
    // This lambda is no coroutine itself: it returns the task of replyFrom, into which the
    // callables are moved. Nothing in the task then refers back to the lambda's own captures, so
    // it may be gone before the work ends. The other two commands follow the same pattern.
    answerLater(command, folder, [capture = std::move(capture)]() -> QCoro::Task<QString> {
        struct Listed {
            QString title;
            QStringList entries;
        };
        auto work = [capture]() {
            Listed listed;
            // Listing comes first and outside the inner try, so its error ends the work and
            // becomes the reply.
            listed.entries =
                capture.calls.list(capture.argument, capture.root, capture.extras, FileReplies::listLimit, capture.token);
            // Only the heading depends on this. A path refused here costs the resolved name, and
            // the folder as typed is shown above the entries instead.
            try {
                listed.title = text::escapedPath(TranscriptMarkdown::abbreviatingHome(
                    VoduzoWorkspace::confine(capture.argument, capture.root, capture.extras).path()));
            } catch (const VantryError &) {
                listed.title = capture.argument;
            }
            return listed;
        };
        auto build = [](Listed listed) { return FileReplies::listing(listed.title, listed.entries); };
        return replyFrom(std::move(work), std::move(build));
    });
}

void ChatViewModel::readFile(const QString &file)
{
    const SlashCommand command(CodeCommand::Read);
    // Asked before the folder check, so a bare /read gets the question about the file even when no
    // folder is chosen.
    if (file.isEmpty()) {
        answer(command, file, FileReplies::whichFile());
        return;
    }
    if (!m_services.workspace.hasFolder()) {
        answer(command, file, FileReplies::chooseFolderFirst());
        return;
    }
    Capture capture{file, m_services.workspace.folder(), m_services.workspace.extraFolders(),
                    m_services.projectFiles, m_fileWork.token()};
    answerLater(command, file, [capture = std::move(capture)]() -> QCoro::Task<QString> {
        auto work = [capture]() { return capture.calls.read(capture.argument, capture.root, capture.extras); };
        // Runs after the file is read, so it keeps its own copy of the name for the heading.
        auto build = [name = capture.argument](const QString &text) { return FileReplies::numbered(name, text); };
        return replyFrom(std::move(work), std::move(build));
    });
}

void ChatViewModel::searchFiles(const QString &text)
{
    const SlashCommand command(CodeCommand::Search);
    if (text.isEmpty()) {
        answer(command, text, FileReplies::searchForWhat());
        return;
    }
    if (!m_services.workspace.hasFolder()) {
        answer(command, text, FileReplies::chooseFolderFirst());
        return;
    }
    Capture capture{text, m_services.workspace.folder(), m_services.workspace.extraFolders(),
                    m_services.projectFiles, m_fileWork.token()};
    answerLater(command, text, [capture = std::move(capture)]() -> QCoro::Task<QString> {
        // The typed text is the query here; the path stays empty, so the search is not narrowed to
        // a part of the project.
        auto work = [capture]() {
            return capture.calls.search(capture.argument, QString(), capture.root, capture.extras,
                                        FileReplies::matchLimit, capture.token);
        };
        // The query is captured again because the heading quotes it beside the number of matches.
        auto build = [query = capture.argument](const QStringList &lines) { return FileReplies::matches(query, lines); };
        return replyFrom(std::move(work), std::move(build));
    });
}
