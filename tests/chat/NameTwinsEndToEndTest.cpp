// Twin names side by side: a name, and the one it would read as if its escapes were read once too
// often (or not at all). The agent's tools on the real executor, and the commands and the undo on the
// view model with the real undo history and a real git repository, each act on exactly the file
// they name, and every other file keeps its bytes after every step.
#include "ChatFixture.h"

#include "agents/LocalToolExecutor.h"
#include "code/TranscriptMarkdown.h"
#include "core/EscapedNames.h"
#include "support/GitRepo.h"

#include <QJsonArray>
#include <QScopeGuard>

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>

using namespace Qt::StringLiterals;
using testsupport::GitRepo;

namespace {

// Where the agent's path starts: below the Voduzo folder, or at the folder's absolute path as the
// system gives it, or as a name is shown.
enum class Start { Folder, RawAbsolute, ShownAbsolute };

struct Twin {
    const char *name;
    // The Voduzo folder's own name.
    QByteArray folder;
    // The file the agent makes, relative to the folder, as the system holds its name.
    QByteArray mine;
    // The same file as the agent and the user name it (a name as shown, or raw).
    QString asked;
    // The user's files beside it, relative to the folder's parent, each holding `theirText`.
    QList<QByteArray> others;
    Start start = Start::Folder;
};

void PrintTo(const Twin &twin, std::ostream *out)
{
    *out << twin.name;
}

// The user's files hold what the task leaves in its own file, so that an undo led to one of them
// would take it for the task's file.
const QByteArray theirText = "edited line\n";
const QByteArray firstText = "first line\n";
const QByteArray bom = "\xEF\xBB\xBF";

const Twin twins[] = {
    {"byte_name_beside_its_spelling", "project", "names/caf\\xE9.txt", u"names/caf\\\\xE9.txt"_s,
     {"project/names/caf\xE9.txt"}},
    {"spelling_beside_the_byte_name", "project", "names/caf\xE9.txt", u"names/caf\\xE9.txt"_s,
     {"project/names/caf\\xE9.txt"}},
    {"line_feed_spelled", "project", "names/nl\\nname.txt", u"names/nl\\\\nname.txt"_s,
     {"project/names/nl\nname.txt"}},
    {"real_line_feed", "project", "names/nl\nname.txt", u"names/nl\\nname.txt"_s,
     {"project/names/nl\\nname.txt"}},
    {"leading_mark_raw", "project", bom + "bom.txt", u"\uFEFFbom.txt"_s,
     {"project/bom.txt", "project/\\uFEFFbom.txt"}},
    {"leading_mark_escaped", "project", bom + "bom.txt", u"\\uFEFFbom.txt"_s,
     {"project/bom.txt", "project/\\uFEFFbom.txt"}},
    {"leading_mark_spelled", "project", "\\uFEFFbom.txt", u"\\\\uFEFFbom.txt"_s,
     {"project/bom.txt", "project/" + bom + "bom.txt"}},
    {"folder_with_a_backslash", "pro\\x6a", "a.txt", u"a.txt"_s, {"proj/a.txt", "pro\\x6a/b.txt"}},
    {"folder_with_a_backslash_by_its_path", "pro\\x6a", "a.txt", u"a.txt"_s, {"proj/a.txt"}, Start::RawAbsolute},
    {"folder_with_a_backslash_by_its_shown_path", "pro\\x6a", "a.txt", u"a.txt"_s, {"proj/a.txt"},
     Start::ShownAbsolute},
};

void put(const QByteArray &path, const QByteArray &content)
{
    const qsizetype slash = path.lastIndexOf('/');
    for (qsizetype at = path.indexOf('/', 1); at > 0 && at <= slash; at = path.indexOf('/', at + 1))
        ::mkdir(path.left(at).constData(), 0700);
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0) << path.toStdString();
    ASSERT_EQ(::write(fd, content.constData(), size_t(content.size())), content.size());
    ::close(fd);
}

std::optional<QByteArray> get(const QByteArray &path)
{
    QFile file;
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return std::nullopt;
    return file.readAll();
}

// Every file below `folder` but those in .git folders, with its bytes, by its path as bytes.
void collect(const QByteArray &folder, std::map<QByteArray, QByteArray> &files)
{
    DIR *dir = ::opendir(folder.constData());
    if (!dir)
        return;
    const auto closing = qScopeGuard([dir] { ::closedir(dir); });
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == ".." || name == ".git")
            continue;
        const QByteArray path = folder + '/' + name;
        struct stat info {};
        if (::lstat(path.constData(), &info) != 0)
            continue;
        if (S_ISDIR(info.st_mode))
            collect(path, files);
        else
            files.emplace(path, get(path).value_or("<unreadable>"));
    }
}

std::map<QByteArray, QByteArray> snapshot(const QByteArray &top)
{
    std::map<QByteArray, QByteArray> files;
    collect(top, files);
    return files;
}

// Removes names the temporary home could not: it reads some of them as other names.
void removeTree(const QByteArray &top)
{
    ::nftw(
        top.constData(), [](const char *path, const struct stat *, int, struct FTW *) { return ::remove(path); }, 16,
        FTW_DEPTH | FTW_PHYS);
}

class NameTwinsEndToEndTest : public ChatFixture, public ::testing::WithParamInterface<Twin>
{
protected:
    QString tool(const QString &name, const QJsonObject &arguments)
    {
        const AIToolCall call{u"call_1"_s, u"function"_s,
                              {name, QString::fromUtf8(QJsonDocument(arguments).toJson(QJsonDocument::Compact))}};
        auto done = testsupport::awaitTask(executor.execute(call, {name}, {}));
        EXPECT_TRUE(done.ok()) << done.errorText().toStdString();
        return done.value.value_or(QString());
    }

    // Sends a command and returns its reply once it is there.
    QString command(ChatViewModel &chat, const QString &typed)
    {
        const qsizetype before = chat.messages().size();
        type(chat, typed);
        EXPECT_TRUE(testsupport::waitUntil([&] { return chat.messages().size() >= before + 2 && !chat.isLoading(); }))
            << typed.toStdString();
        return chat.messages().isEmpty() ? QString() : chat.messages().constLast().content;
    }

    LocalToolExecutor executor{LocalToolExecutor::Services{workspace, connectors, undo, defaults, privateFiles}};
};

TEST_P(NameTwinsEndToEndTest, EveryStepActsOnExactlyTheFileItNames)
{
    const Twin &twin = GetParam();
    QDir().mkpath(home.file(u"twins"_s));
    const QByteArray top = QFile::encodeName(QFileInfo(home.file(u"twins"_s)).canonicalFilePath());
    const auto cleanUp = qScopeGuard([&] { removeTree(top); });
    const QByteArray folderBytes = top + '/' + twin.folder;
    const QString folder = text::decodedName(folderBytes);
    const QByteArray mineBytes = folderBytes + '/' + twin.mine;
    GitRepo repo(folder);
    put(folderBytes + "/README", "read me\n");
    for (const QByteArray &other : twin.others)
        put(top + '/' + other, theirText);
    repo.commitAll();
    workspace.choose(folder);
    const std::map<QByteArray, QByteArray> theirs = snapshot(top);
    const auto othersUnchanged = [&](const char *step) {
        std::map<QByteArray, QByteArray> now = snapshot(top);
        now.erase(mineBytes);
        EXPECT_EQ(now, theirs) << "after " << step;
    };

    const QString start = twin.start == Start::RawAbsolute ? folder + u'/'
        : twin.start == Start::ShownAbsolute              ? text::escapedPath(folder) + u'/'
                                                          : QString();
    const QString asked = start + twin.asked;
    // How results and replies show the agent's file, and its name alone.
    const QString shown = text::escapedPath(text::decodedName(twin.mine));
    const QString shownName = shown.mid(shown.lastIndexOf(u'/') + 1);
    QStringList theirShown;
    for (const QByteArray &other : twin.others) {
        if (other.startsWith(twin.folder + '/'))
            theirShown.append(text::escapedPath(text::decodedName(other.mid(twin.folder.size() + 1))));
    }

    const Conversation conversation = stored({said(u"Write the line"_s), said(u"Done."_s, MessageRole::Assistant)});
    ChatViewModel &chat = make();
    chat.setMode(AppMode::Code);
    chat.select(conversation.id);

    // The task: created, then edited to hold what the user's files beside it hold.
    const QUuid checkpoint = undo.begin(conversation.id, u"Twin task"_s);
    executor.setRun(checkpoint, std::nullopt, SandboxMode::Auto);
    EXPECT_EQ(tool(u"write_file"_s, {{u"path"_s, asked}, {u"content"_s, QString::fromUtf8(firstText)}}),
              u"Created "_s + shown + u'.');
    EXPECT_EQ(get(mineBytes), firstText);
    othersUnchanged("create");

    // Diffed while git does not track it yet, then committed by the user.
    QString reply = command(chat, u"/diff "_s + twin.asked);
    EXPECT_TRUE(reply.contains(u"diff --git a/"_s + shown + u" b/"_s + shown + u"\nnew file, not yet tracked by git\n"_s
                               + u"--- /dev/null\n+++ b/"_s + shown + u"\n@@ -0,0 +1,1 @@\n+first line\n"_s))
        << reply.toStdString();
    for (const QString &theirName : std::as_const(theirShown))
        EXPECT_FALSE(reply.contains(u"b/"_s + theirName + u'\n')) << reply.toStdString();
    othersUnchanged("diff of the new file");
    repo.commitAll();

    EXPECT_EQ(tool(u"edit_code"_s, {{u"path"_s, asked}, {u"target_text"_s, u"first"_s}, {u"replacement_text"_s, u"edited"_s}}),
              u"Successfully edited "_s + shownName + u'.');
    EXPECT_EQ(get(mineBytes), "edited line\n");
    othersUnchanged("edit");

    EXPECT_EQ(tool(u"search_files"_s, {{u"query"_s, u"LINE"_s}, {u"path"_s, asked}}), shown + u":1: edited line"_s);
    othersUnchanged("scoped search");
    QStringList everywhere{shown + u":1: edited line"_s};
    for (const QString &theirName : std::as_const(theirShown))
        everywhere.append(theirName + u":1: edited line"_s);
    QStringList found = tool(u"search_files"_s, {{u"query"_s, u"line"_s}}).split(u'\n');
    found.sort();
    everywhere.sort();
    EXPECT_EQ(found, everywhere);
    othersUnchanged("search");

    const QStringList listed = tool(u"list_files"_s, {}).split(u'\n');
    EXPECT_TRUE(listed.contains(shown)) << listed.join(u" | "_s).toStdString();
    for (const QString &theirName : std::as_const(theirShown))
        EXPECT_TRUE(listed.contains(theirName)) << listed.join(u" | "_s).toStdString();
    othersUnchanged("list");
    undo.finish(checkpoint);

    // git's own quoting of the changed file, matched on its bytes and shown as the app shows names.
    reply = command(chat, u"/diff "_s + twin.asked);
    EXPECT_TRUE(reply.contains(u"diff --git a/"_s + shown + u" b/"_s + shown + u'\n')) << reply.toStdString();
    EXPECT_TRUE(reply.contains(u"--- a/"_s + shown + u"\n+++ b/"_s + shown + u'\n')) << reply.toStdString();
    EXPECT_TRUE(reply.contains(u"-first line\n+edited line"_s)) << reply.toStdString();
    reply = command(chat, u"/diff"_s);
    EXPECT_TRUE(reply.contains(u"diff --git a/"_s + shown + u" b/"_s + shown + u'\n')) << reply.toStdString();
    EXPECT_FALSE(reply.contains(u"\"a/"_s)) << reply.toStdString();
    othersUnchanged("diff");

    client.replies = {ScriptedModelClient::answer(u"Looks right."_s)};
    command(chat, u"/review"_s);
    ASSERT_FALSE(client.bodies.isEmpty());
    const QString prompt = client.bodies.constLast()[u"messages"_s].toArray().last()[u"content"_s].toString();
    EXPECT_TRUE(prompt.contains(u" M "_s + shown + u'\n')) << prompt.toStdString();
    EXPECT_TRUE(prompt.contains(u"+++ b/"_s + shown + u'\n')) << prompt.toStdString();
    othersUnchanged("review");

    EXPECT_EQ(command(chat, u"/undo"_s), u"Undid \u201CTwin task\u201D: put back **"_s + shownName
                                             + u"** as it was before.\n\nSend /undo again to go back one more task."_s);
    EXPECT_EQ(get(mineBytes), std::nullopt);
    othersUnchanged("undo");

    reply = command(chat, u"/export "_s + asked);
    EXPECT_EQ(reply, u"Saved to "_s + text::escapedPath(TranscriptMarkdown::abbreviatingHome(text::decodedName(mineBytes)))
                         + u'.');
    EXPECT_TRUE(get(mineBytes).value_or(QByteArray()).startsWith("# ")) << reply.toStdString();
    othersUnchanged("export");
}

INSTANTIATE_TEST_SUITE_P(Twins, NameTwinsEndToEndTest, ::testing::ValuesIn(twins),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
