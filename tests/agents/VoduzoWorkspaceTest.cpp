#include "FileTree.h"

#include "agents/VoduzoWorkspace.h"
#include "platform/FolderGrant.h"
#include "platform/UserDefaults.h"

#include <QSignalSpy>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace {
const QString folderKey = u"voduzo_folder_bookmark"_s;
const QString extraKey = u"voduzo_extra_folder_bookmarks"_s;
const QString knownKey = u"voduzo_known_folder_bookmarks"_s;

// A workspace over a defaults file in a temporary tree, relaunched on demand.
class VoduzoWorkspaceTest : public ::testing::Test
{
protected:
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
        workspace.reset();
        if (defaults)
            defaults->sync();
        defaults = std::make_unique<UserDefaults>(files.path(u"defaults.conf"_s));
        workspace = std::make_unique<VoduzoWorkspace>(*defaults, privateFiles);
        return *workspace;
    }

    QString project() const { return files.path(u"home/proj"_s); }

    FileTree files;
    PrivateFiles privateFiles{{files.path(u"home"_s), files.path(u"home/.vantry"_s), u"app.vantry.Vantry"_s,
                               files.path(u"home/.local/share"_s), files.path(u"home/.config"_s),
                               {files.path(u"home/.config/Vantry"_s)}}};
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<VoduzoWorkspace> workspace;
};

TEST_F(VoduzoWorkspaceTest, ChosenFolderIsKeptAcrossLaunches)
{
    EXPECT_FALSE(workspace->hasFolder());
    QSignalSpy changed(workspace.get(), &VoduzoWorkspace::folderChanged);
    files.link(u"proj-link"_s, project());
    workspace->choose(files.path(u"proj-link"_s));
    EXPECT_EQ(workspace->folder(), files.path(u"proj-link"_s)); // as chosen
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(defaults->data(folderKey));

    // The grant resolves to the folder itself, wherever the link points later.
    EXPECT_EQ(relaunch().folder(), project());
    EXPECT_TRUE(workspace->isFolder(files.path(u"proj-link"_s)));
    EXPECT_TRUE(workspace->isFolder(project() + u"/sub/.."_s));
    EXPECT_FALSE(workspace->isFolder(project() + u"/sub"_s));
}

TEST_F(VoduzoWorkspaceTest, AFolderGoneOrReplacedIsNotRestored)
{
    const struct {
        const char *name;
        void (*change)(const FileTree &);
    } rows[] = {
        {"deleted", [](const FileTree &t) { t.remove(u"home/proj"_s); }},
        {"replaced by a new folder",
         [](const FileTree &t) {
             t.remove(u"home/proj"_s);
             t.folder(u"home/proj"_s);
         }},
        {"replaced by a link elsewhere",
         [](const FileTree &t) {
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
        files.remove(u"home/proj"_s);
        files.remove(u"home/elsewhere"_s);
        files.folder(u"home/proj"_s);
        workspace->choose(project());
        row.change(files);
        EXPECT_FALSE(relaunch().hasFolder());
        EXPECT_FALSE(defaults->contains(folderKey));
    }
}

TEST_F(VoduzoWorkspaceTest, AFolderWhoseParentMovedBehindALinkIsRestoredAndSavedAgain)
{
    files.folder(u"a/proj"_s);
    workspace->choose(files.path(u"a/proj"_s));
    files.move(u"a"_s, u"b"_s);
    files.link(u"a"_s, files.path(u"b"_s));

    EXPECT_EQ(relaunch().folder(), files.path(u"b/proj"_s));
    const auto grant = FolderGrant::resolve(*defaults->data(folderKey));
    ASSERT_TRUE(grant);
    EXPECT_EQ(grant->path, files.path(u"b/proj"_s));
    EXPECT_FALSE(grant->stale);
}

TEST_F(VoduzoWorkspaceTest, KnownFoldersKeepTheLatestThirty)
{
    for (int i = 0; i < 31; ++i) {
        const QString name = u"known/"_s + QString::number(i).rightJustified(2, u'0');
        files.folder(name);
        // Remembered by the standardized path.
        workspace->choose(files.path(u"known/./"_s + name.mid(6) + u"/"_s));
    }
    relaunch();
    const QVariantMap known = defaults->value(knownKey).toMap();
    EXPECT_EQ(known.size(), 30);
    EXPECT_TRUE(known.contains(files.path(u"known/30"_s)));
    for (auto it = known.cbegin(); it != known.cend(); ++it)
        EXPECT_TRUE(FolderGrant::resolve(it.value().toByteArray())) << it.key().toStdString();

    // Something else under the key is started over, not trusted.
    defaults->set(knownKey, u"not a map"_s);
    workspace->choose(project());
    EXPECT_EQ(defaults->value(knownKey).toMap().keys(), QStringList{project()});
}

TEST_F(VoduzoWorkspaceTest, UseFollowsOnlyRealFoldersThatAreSafeToWorkIn)
{
    files.link(u"proj-link"_s, project());
    files.link(u"root-link"_s, u"/"_s);
    files.link(u"home-link"_s, files.path(u"home"_s));
    const struct {
        QString path;
        bool used;
    } rows[] = {
        {project(), true},
        {files.path(u"proj-link"_s), true},
        {project() + u"/sub/../"_s, true},
        {u"/"_s, false},
        {files.path(u"root-link"_s), false},
        {files.path(u"home"_s), false},
        {files.path(u"home"_s) + u"/"_s, false},
        {files.path(u"home-link"_s), false},
        {project() + u"/.."_s, false},
        {files.path(u"home/.ssh"_s), false},
        {files.path(u"home/.config/Vantry"_s), false},
        {u"home/proj"_s, false},
        {u"~/proj"_s, false},
        {files.path(u"missing"_s), false},
        {files.path(u"home/file.txt"_s), false},
        {QString(), false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.path.toStdString());
        relaunch();
        workspace->choose(files.path(u"extra2"_s));
        EXPECT_EQ(workspace->use(row.path), row.used);
        EXPECT_EQ(workspace->folder(), row.used ? project() : files.path(u"extra2"_s));
        EXPECT_EQ(relaunch().folder(), row.used ? project() : files.path(u"extra2"_s));
    }

    // Following the folder already in use changes nothing.
    workspace->choose(project());
    QSignalSpy changed(workspace.get(), &VoduzoWorkspace::folderChanged);
    EXPECT_TRUE(workspace->use(files.path(u"proj-link"_s)));
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(workspace->folder(), project());
}

TEST_F(VoduzoWorkspaceTest, ExtraFoldersAreAddedOnceKeptAndCleared)
{
    workspace->choose(project());
    files.link(u"proj-link"_s, project());
    files.link(u"extra-link"_s, files.path(u"extra"_s));
    QSignalSpy changed(workspace.get(), &VoduzoWorkspace::extraFoldersChanged);

    workspace->addFolder(files.path(u"proj-link"_s));
    EXPECT_TRUE(workspace->extraFolders().isEmpty());
    workspace->addFolder(files.path(u"extra"_s));
    EXPECT_EQ(relaunch().extraFolders(), QStringList{files.path(u"extra"_s)});

    workspace->addFolder(files.path(u"extra-link"_s));
    workspace->addFolder(files.path(u"extra2"_s));
    EXPECT_EQ(workspace->extraFolders(), (QStringList{files.path(u"extra"_s), files.path(u"extra2"_s)}));
    EXPECT_EQ(relaunch().extraFolders(), (QStringList{files.path(u"extra"_s), files.path(u"extra2"_s)}));

    // A folder that went away is skipped at start.
    files.remove(u"extra"_s);
    EXPECT_EQ(relaunch().extraFolders(), QStringList{files.path(u"extra2"_s)});

    QSignalSpy cleared(workspace.get(), &VoduzoWorkspace::extraFoldersChanged);
    workspace->clearExtraFolders();
    EXPECT_EQ(cleared.count(), 1);
    EXPECT_TRUE(workspace->extraFolders().isEmpty());
    EXPECT_FALSE(defaults->contains(extraKey));
    EXPECT_EQ(workspace->folder(), project());
    EXPECT_TRUE(relaunch().extraFolders().isEmpty());
    EXPECT_EQ(workspace->folder(), project());

    // A stored list holding anything but grants is not trusted at all.
    defaults->set(extraKey, QVariantList{*FolderGrant::make(files.path(u"extra2"_s)), 42});
    EXPECT_TRUE(relaunch().extraFolders().isEmpty());
}
} // namespace
