/*
 * Tests how a workspace takes its main folder and extra folders, saves them as grants in the
 * defaults file and restores them at the next launch. The fixture holds a temporary tree, the
 * defaults and the workspace, and relaunch() rebuilds the last two from the saved file, so what a
 * test sees afterwards came from disk. Two calls set the main folder: choose() takes the user's
 * pick, while use() first refuses places that are private or too broad. One test goes on to file
 * access and checks that a folder swapped for a link after it was chosen is refused.
 */
#include "FileTree.h"

#include "agents/ConfinedFiles.h"
#include "agents/ToolError.h"
#include "agents/VoduzoWorkspace.h"
#include "platform/FolderGrant.h"
#include "platform/UserDefaults.h"

#include <QFileInfo>
#include <QSignalSpy>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace {
// Tests read and overwrite the stored entries under these keys, so they have to match the keys the
// workspace itself uses.
const QString folderKey = u"voduzo_folder_bookmark"_s;
const QString extraKey = u"voduzo_extra_folder_bookmarks"_s;
const QString knownKey = u"voduzo_known_folder_bookmarks"_s;

// A workspace over a defaults file in a temporary tree, relaunched on demand.
class VoduzoWorkspaceTest : public ::testing::Test
{
protected:
    // The folders have to exist before a test chooses them, since a grant is made for a folder on
    // disk. The folders extra and extra2 lie outside home, and no folder is chosen yet when a test
    // begins.
    VoduzoWorkspaceTest()
    {
        files.folder(u"home/proj/sub"_s);
        files.folder(u"home/.ssh"_s);
        files.folder(u"home/.config/Vantry"_s);
        files.folder(u"extra"_s);
        files.folder(u"extra2"_s);
        files.file(u"home/file.txt"_s, "x");
        relaunch();
    }

    // Saves, then builds a new defaults object and workspace from the same file.
    VoduzoWorkspace &relaunch()
    {
        // The workspace was built on *defaults, so it has to go before that object is replaced.
        workspace.reset();
        // There is no defaults object yet on the first call, which comes from the constructor.
        if (defaults)
            defaults->sync();
        defaults = std::make_unique<UserDefaults>(files.path(u"defaults.conf"_s));
        workspace = std::make_unique<VoduzoWorkspace>(*defaults, privateFiles);
        // This reference, like any pointer taken from workspace.get(), is good only until the next
        // relaunch(). A signal spy has to be made anew after one.
        return *workspace;
    }

    QString project() const { return files.path(u"home/proj"_s); }

    // The order of these members matters. The initializer of privateFiles calls files.path(), so
    // files comes first, and workspace comes after defaults so that it is destroyed before it.
    FileTree files;
    PrivateFiles privateFiles{{files.path(u"home"_s), files.path(u"home/.vantry"_s), u"app.vantry.Vantry"_s,
                               files.path(u"home/.local/share"_s), files.path(u"home/.config"_s),
                               {files.path(u"home/.config/Vantry"_s)}, QString()}};
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<VoduzoWorkspace> workspace;
};

// Within the session folder() gives the path as it was picked, here a link. After a relaunch it
// gives the real path, because that is what the grant resolves to.
TEST_F(VoduzoWorkspaceTest, ChosenFolderIsKeptAcrossLaunches)
{
    EXPECT_FALSE(workspace->hasFolder());
    QSignalSpy changed(workspace.get(), &VoduzoWorkspace::folderChanged);
    files.link(u"proj-link"_s, project());
    workspace->choose(files.path(u"proj-link"_s));
    EXPECT_EQ(workspace->folder(), files.path(u"proj-link"_s)); // as chosen
    EXPECT_EQ(changed.count(), 1);
    // The grant is there as soon as choose() returns, without waiting for a relaunch.
    EXPECT_TRUE(defaults->data(folderKey));

    // The grant resolves to the folder itself, wherever the link points later.
    EXPECT_EQ(relaunch().folder(), project());
    // isFolder() goes by where a path leads, not by its spelling. Both the link and sub/.. come to
    // proj, while sub is a folder of its own.
    EXPECT_TRUE(workspace->isFolder(files.path(u"proj-link"_s)));
    EXPECT_TRUE(workspace->isFolder(project() + u"/sub/.."_s));
    EXPECT_FALSE(workspace->isFolder(project() + u"/sub"_s));
}

// Each row changes what stands at home/proj after it was chosen. A grant stands for that one
// folder, so whatever else now bears its path is not taken in its place.
TEST_F(VoduzoWorkspaceTest, AFolderGoneOrReplacedIsNotRestored)
{
    const struct {
        const char *name;
        void (*change)(const FileTree &);
    } rows[] = {
        {"deleted", [](const FileTree &t) { t.remove(u"home/proj"_s); }},
        {"replaced by a new folder",
         [](const FileTree &t) {
             // The new folder has the same path and would pass a check that compared paths alone.
             t.remove(u"home/proj"_s);
             t.folder(u"home/proj"_s);
         }},
        {"replaced by a link elsewhere",
         [](const FileTree &t) {
             // The chosen folder still exists as home/elsewhere, but it is not followed there, nor
             // is the link to extra accepted.
             t.move(u"home/proj"_s, u"home/elsewhere"_s);
             t.link(u"home/proj"_s, t.path(u"extra"_s));
         }},
        {"replaced by a file",
         [](const FileTree &t) {
             t.remove(u"home/proj"_s);
             t.file(u"home/proj"_s, "x");
         }},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // Clears what the row before left behind, then makes a new proj, so that each row starts
        // with a valid choice.
        files.remove(u"home/proj"_s);
        files.remove(u"home/elsewhere"_s);
        files.folder(u"home/proj"_s);
        workspace->choose(project());
        row.change(files);
        EXPECT_FALSE(relaunch().hasFolder());
        // The grant is dropped from the defaults as well, so a later launch doesn't come back to
        // it.
        EXPECT_FALSE(defaults->contains(folderKey));
    }
}

// The saved path a/proj still leads to the very folder that was chosen, by way of the link from a
// to b. That sets it apart from the rows above, where another thing or nothing stood at the path.
TEST_F(VoduzoWorkspaceTest, AFolderWhoseParentMovedBehindALinkIsRestoredAndSavedAgain)
{
    files.folder(u"a/proj"_s);
    workspace->choose(files.path(u"a/proj"_s));
    files.move(u"a"_s, u"b"_s);
    files.link(u"a"_s, files.path(u"b"_s));

    EXPECT_EQ(relaunch().folder(), files.path(u"b/proj"_s));
    // Resolves what is stored now. A path of b/proj that is not stale shows that the relaunch
    // replaced the old grant for a/proj.
    const auto grant = FolderGrant::resolve(*defaults->data(folderKey));
    ASSERT_TRUE(grant);
    EXPECT_EQ(grant->path, files.path(u"b/proj"_s));
    EXPECT_FALSE(grant->stale);
}

TEST_F(VoduzoWorkspaceTest, KnownFoldersKeepTheLatestThirty)
{
    // Makes 31 folders, one more than are kept, so the last choice has to push one out.
    for (int i = 0; i < 31; ++i) {
        // For i = 7 this is known/07, which is then chosen as known/./07/ with a dot segment and a
        // final slash. Finding known/30 as a plain key below shows that both are gone from the
        // stored path.
        const QString name = u"known/"_s + QString::number(i).rightJustified(2, u'0');
        files.folder(name);
        // Remembered by the standardized path.
        workspace->choose(files.path(u"known/./"_s + name.mid(6) + u"/"_s));
    }
    relaunch();
    const QVariantMap known = defaults->value(knownKey).toMap();
    EXPECT_EQ(known.size(), 30);
    EXPECT_TRUE(known.contains(files.path(u"known/30"_s)));
    // The keys are paths and the values are grants, and each grant has to resolve by itself.
    for (auto it = known.cbegin(); it != known.cend(); ++it)
        EXPECT_TRUE(FolderGrant::resolve(it.value().toByteArray())) << it.key().toStdString();

    // Something else under the key is started over, not trusted.
    defaults->set(knownKey, u"not a map"_s);
    workspace->choose(project());
    EXPECT_EQ(defaults->value(knownKey).toMap().keys(), QStringList{project()});
}

// For each path the table gives the folder that use() should switch to, which is the real path
// even when a link was passed. A refusal has to leave the current folder and the saved one as they
// were.
TEST_F(VoduzoWorkspaceTest, UseFollowsOnlyRealFoldersThatAreSafeToWorkIn)
{
    // Where the temporary tree itself lies in a refused place, use() would turn down even proj,
    // and the rows that expect success could not hold.
    if (VoduzoWorkspace::isTooBroadToFollow(project(), files.path(u"home"_s)))
        GTEST_SKIP() << "the temporary folder lies in a system folder (" << files.top().toStdString() << ")";
    files.link(u"proj-link"_s, project());
    files.link(u"root-link"_s, u"/"_s);
    files.link(u"home-link"_s, files.path(u"home"_s));
    files.link(u"etc-link"_s, u"/etc"_s);
    struct Row {
        QString path;
        // The folder it becomes; none when it is refused.
        std::optional<QString> used;
    };
    // A vector, since more rows are added at run time. The refused ones include home reached by
    // name, final slash, link and dots, private folders, relative and tilde paths, and paths that
    // are missing, empty or a plain file.
    std::vector<Row> rows = {
        {project(), project()},
        {files.path(u"proj-link"_s), project()},
        {project() + u"/sub/../"_s, project()},
        {u"/"_s, {}},
        {files.path(u"root-link"_s), {}},
        {files.path(u"home"_s), {}},
        {files.path(u"home"_s) + u"/"_s, {}},
        {files.path(u"home-link"_s), {}},
        {project() + u"/.."_s, {}},
        {files.path(u"home/.ssh"_s), {}},
        {files.path(u"home/.config/Vantry"_s), {}},
        {u"home/proj"_s, {}},
        {u"~/proj"_s, {}},
        {files.path(u"missing"_s), {}},
        {files.path(u"home/file.txt"_s), {}},
        {QString(), {}},
        // The system's own folders, and a link to one.
        {u"/etc"_s, {}},
        {u"/usr/share"_s, {}},
        {u"/var"_s, {}},
        {u"/var/lib/dpkg"_s, {}},
        {u"/var/log"_s, {}},
        {u"/tmp"_s, {}},
        {u"/proc/self"_s, {}},
        {files.path(u"etc-link"_s), {}},
    };
    // Every folder above the home folder.
    for (QString above = files.path(u"home"_s); above != u"/"_s;) {
        // Cuts the last segment off. The lower bound of 1 keeps the slash: for "/home" the last
        // slash is at 0, and left(1) gives "/", which is added as a row and ends the loop.
        above = above.left(std::max<qsizetype>(above.lastIndexOf(u'/'), 1));
        rows.push_back({above, {}});
    }
    // A folder below /var that is not the system's own, where there is one.
    if (QFileInfo(u"/var/cache"_s).isDir())
        rows.push_back({u"/var/cache"_s, u"/var/cache"_s});

    for (const Row &row : rows) {
        SCOPED_TRACE(row.path.toStdString());
        relaunch();
        // Starts from a known folder that is not the expected result of any row, so a refusal can
        // be told from a switch.
        workspace->choose(files.path(u"extra2"_s));
        EXPECT_EQ(workspace->use(row.path), row.used.has_value());
        EXPECT_EQ(workspace->folder(), row.used.value_or(files.path(u"extra2"_s)));
        // Checks the saved state too: an accepted folder has replaced extra2 in the defaults, a
        // refused one has not.
        EXPECT_EQ(relaunch().folder(), row.used.value_or(files.path(u"extra2"_s)));
    }

    // Following the folder already in use changes nothing.
    workspace->choose(project());
    // Made after choose(), so only a signal from use() would be counted. The link leads to the
    // folder already in use, which counts as success but not as a change.
    QSignalSpy changed(workspace.get(), &VoduzoWorkspace::folderChanged);
    EXPECT_TRUE(workspace->use(files.path(u"proj-link"_s)));
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(workspace->folder(), project());

    // A private folder made a link since start-up is refused by its name and where it leads.
    files.move(u"home/.ssh"_s, u"dotfiles-ssh"_s);
    files.link(u"home/.ssh"_s, files.path(u"dotfiles-ssh"_s));
    EXPECT_FALSE(workspace->use(files.path(u"home/.ssh"_s)));
    // This name is not on the private list. It is refused because .ssh now leads to it, although
    // privateFiles was built while .ssh was a plain folder.
    EXPECT_FALSE(workspace->use(files.path(u"dotfiles-ssh"_s)));
    EXPECT_EQ(workspace->folder(), project());

    // The user's own pick in the folder panel is free.
    workspace->choose(u"/etc"_s);
    // The same path was refused by use() in the table above.
    EXPECT_EQ(workspace->folder(), u"/etc"_s);
}

// Passes plain path text and a home folder, so it needs no tree and no saved state.
TEST(VoduzoWorkspaceRules, FoldersTooBroadToFollowFromOutsideData)
{
    const QString home = u"/home/ada"_s;
    // Names are compared whole: /etcetera/x passes although it begins with the letters of /etc,
    // and /home/adam is not taken for /home/ada. A folder directly below the root is refused even
    // when its name is unknown, as /etcetera is. One level further down /opt/app passes, but
    // /etc/nginx does not. Below /var it depends on the name: lib and log are refused with their
    // contents, www and cache/app are not.
    const struct {
        const char *folder;
        bool refused;
    } rows[] = {
        {"/", true},
        {"/home", true},
        {"/home/ada", true},
        {"/home/ada/proj", false},
        {"/home/adam", false},
        {"/etc", true},
        {"/etc/nginx", true},
        {"/usr", true},
        {"/usr/share", true},
        {"/usr/local/src/app", true},
        {"/var", true},
        {"/var/lib", true},
        {"/var/lib/x", true},
        {"/var/log/nginx", true},
        {"/var/www", false},
        {"/var/www/site", false},
        {"/var/cache/app", false},
        {"/opt", true},
        {"/opt/app", false},
        {"/srv", true},
        {"/srv/site", false},
        {"/tmp", true},
        {"/tmp/work", false},
        {"/mnt", true},
        {"/mnt/disk/photos", false},
        {"/bin", true},
        {"/boot/grub", true},
        {"/dev/shm", true},
        {"/lib/modules", true},
        {"/lib64", true},
        {"/libx32/x", true},
        {"/proc/1", true},
        {"/run/user/1000", true},
        {"/sbin", true},
        {"/sys/class", true},
        {"/etcetera", true},
        {"/etcetera/x", false},
        {"/usrlocal/x", false},
        {"relative/path", true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.folder);
        EXPECT_EQ(VoduzoWorkspace::isTooBroadToFollow(QString::fromUtf8(row.folder), home), row.refused);
    }
}

// The workspace still holds the paths chosen earlier, but both now lead to the folder named
// outside. Access has to stay bound to the folder that was chosen, not to whatever its path leads
// to later.
TEST_F(VoduzoWorkspaceTest, AChosenFolderSwappedForALinkLeadsNowhere)
{
    files.file(u"home/proj/notes.txt"_s, "notes");
    files.file(u"outside/notes.txt"_s, "SECRET");
    files.file(u"extra/e.txt"_s, "extra");
    files.file(u"outside/e.txt"_s, "SECRET");
    workspace->choose(project());
    workspace->addFolder(files.path(u"extra"_s));
    // Another process replaces both folders after they were chosen.
    files.move(u"home/proj"_s, u"home/proj-old"_s);
    files.link(u"home/proj"_s, files.path(u"outside"_s));
    files.move(u"extra"_s, u"extra-old"_s);
    files.link(u"extra"_s, files.path(u"outside"_s));

    // One text serves all the checks in the loop, the extra folder's file included, because the
    // refusal names the main folder.
    const QString refusal = ToolError::outsideWorkspace(project()).errorDescription();
    const auto refusalOf = [this](const QString &path, auto operation) {
        try {
            // A refusal may come from confine() or from the operation that uses its result; either
            // one counts.
            operation(VoduzoWorkspace::confine(path, workspace->folder(), workspace->extraFolders(), privateFiles));
        } catch (const ToolError &error) {
            return error.errorDescription();
        }
        // Matches no refusal text, so a call that went through fails the comparison and says why.
        return u"(not refused)"_s;
    };
    // Reaches for the swapped folders in three ways: relative to the main folder, by its absolute
    // path, and through the extra folder.
    for (const QString &path : {u"notes.txt"_s, project() + u"/notes.txt"_s, files.path(u"extra/e.txt"_s)}) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_EQ(refusalOf(path, [](const ConfinedPath &p) { (void)ConfinedFiles::readAll(p); }), refusal);
        // The path names a file, yet the expected answer is still that it lies outside, not that
        // it is no folder.
        EXPECT_EQ(refusalOf(path, [](const ConfinedPath &p) { (void)ConfinedFiles::openFolder(p); }), refusal);
        EXPECT_EQ(refusalOf(path, [](const ConfinedPath &p) { ConfinedFiles::writeAtomically(p, "PWNED"); }),
                  refusal);
    }
    // An empty path stands for the main folder itself.
    EXPECT_EQ(refusalOf(QString(), [](const ConfinedPath &p) { (void)ConfinedFiles::openFolder(p); }), refusal);
    EXPECT_EQ(files.read(u"outside/notes.txt"_s), "SECRET");
    // The full listing would also show a temporary file left behind by a refused write.
    EXPECT_EQ(files.entries(u"outside"_s), (QStringList{u"e.txt"_s, u"notes.txt"_s}));

    // Chosen again, the folder now there is the one the user picked.
    workspace->choose(project());
    // Choosing the same path again accepts the folder the link leads to, so this time reading the
    // file in outside is the right result.
    EXPECT_EQ(ConfinedFiles::readAll(VoduzoWorkspace::confine(u"notes.txt"_s, workspace->folder(), {}, privateFiles)),
              "SECRET");
    // The extra folder was not added again.
    workspace->choose(files.path(u"extra2"_s));
    // By now proj and extra both lead to outside, so with proj as the main folder this file would
    // lie inside it. With extra2 chosen it could be reached only through the extra list, and that
    // entry still stands for the folder that was moved away.
    EXPECT_EQ(refusalOf(files.path(u"extra/e.txt"_s), [](const ConfinedPath &p) { (void)ConfinedFiles::readAll(p); }),
              ToolError::outsideWorkspace(files.path(u"extra2"_s)).errorDescription());
}

TEST_F(VoduzoWorkspaceTest, ExtraFoldersAreAddedOnceKeptAndCleared)
{
    workspace->choose(project());
    files.link(u"proj-link"_s, project());
    files.link(u"extra-link"_s, files.path(u"extra"_s));
    QSignalSpy changed(workspace.get(), &VoduzoWorkspace::extraFoldersChanged);

    workspace->addFolder(files.path(u"proj-link"_s));
    // The link leads to the main folder, which needs no second entry.
    EXPECT_TRUE(workspace->extraFolders().isEmpty());
    workspace->addFolder(files.path(u"extra"_s));
    EXPECT_EQ(relaunch().extraFolders(), QStringList{files.path(u"extra"_s)});

    workspace->addFolder(files.path(u"extra-link"_s));
    workspace->addFolder(files.path(u"extra2"_s));
    // The link to extra added nothing, so the list has two entries and not three, in the order
    // they were added.
    EXPECT_EQ(workspace->extraFolders(), (QStringList{files.path(u"extra"_s), files.path(u"extra2"_s)}));
    EXPECT_EQ(relaunch().extraFolders(), (QStringList{files.path(u"extra"_s), files.path(u"extra2"_s)}));

    // A folder that went away is skipped at start.
    files.remove(u"extra"_s);
    EXPECT_EQ(relaunch().extraFolders(), QStringList{files.path(u"extra2"_s)});

    // The relaunches above replaced the workspace, so the signal has to be watched on the new one.
    QSignalSpy cleared(workspace.get(), &VoduzoWorkspace::extraFoldersChanged);
    workspace->clearExtraFolders();
    EXPECT_EQ(cleared.count(), 1);
    EXPECT_TRUE(workspace->extraFolders().isEmpty());
    EXPECT_FALSE(defaults->contains(extraKey));
    // Clearing the extra folders leaves the main folder alone, both now and after the next launch.
    EXPECT_EQ(workspace->folder(), project());
    EXPECT_TRUE(relaunch().extraFolders().isEmpty());
    EXPECT_EQ(workspace->folder(), project());

    // A stored list holding anything but grants is not trusted at all.
    defaults->set(extraKey, QVariantList{*FolderGrant::make(files.path(u"extra2"_s)), 42});
    // The grant for extra2 is valid, but the number 42 beside it discards the whole list, so
    // extra2 is not restored either.
    EXPECT_TRUE(relaunch().extraFolders().isEmpty());
}
} // namespace
