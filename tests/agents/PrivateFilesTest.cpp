/*
 * Checks which places PrivateFiles lists, which paths it calls private and for which it gives a
 * reason to ask. Most tests lay out a home folder in a temporary FileTree, make any links first
 * and then build a PrivateFiles from places(). The last test uses the shared list and the
 * account's real home instead, and only looks paths up there.
 */
#include "FileTree.h"

#include "agents/PrivateFiles.h"
#include "agents/RealPaths.h"
#include "agents/ToolError.h"
#include "agents/VoduzoWorkspace.h"
#include "platform/AppPaths.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {
class PrivateFilesTest : public ::testing::Test
{
protected:
    // The values go by position. The data and settings folders lie in their usual spots below the
    // home folder, so a test that wants them elsewhere changes a copy.
    PrivateFiles::Places places() const
    {
        return {files.path(u"home"_s), files.path(u"cli"_s), u"org.Example.Id"_s,
                files.path(u"home/.local/share"_s), files.path(u"home/.config"_s), {}, QString()};
    }
    // The list holds its paths in lower case. The whole path is lowered, not just the relative
    // part, because the temporary folder's own name can contain capitals.
    QString lowered(const QString &relative) const { return files.path(relative).toLower(); }

    FileTree files;
};

TEST_F(PrivateFilesTest, ListKeepsItsOrderAndResolvesLinks)
{
    files.folder(u"home"_s);
    files.folder(u"dotfiles/ssh"_s);
    // The list must show this place as dotfiles/ssh, where the link leads, and still in first
    // position.
    files.link(u"home/.ssh"_s, files.path(u"dotfiles/ssh"_s));
    // A link whose target is missing counts as the missing name itself.
    files.link(u"home/.aws"_s, files.path(u"nowhere"_s));

    const PrivateFiles list(places());
    const QStringList expected = {
        lowered(u"dotfiles/ssh"_s),
        lowered(u"home/.aws"_s),
        lowered(u"home/.gnupg"_s),
        lowered(u"home/.config/vantry"_s),
        lowered(u"home/.config/gh"_s),
        lowered(u"home/.docker"_s),
        lowered(u"home/.kube"_s),
        lowered(u"home/.azure"_s),
        lowered(u"home/.netrc"_s),
        lowered(u"home/.npmrc"_s),
        lowered(u"home/.pypirc"_s),
        lowered(u"home/.git-credentials"_s),
        lowered(u"home/.zsh_history"_s),
        lowered(u"home/.bash_history"_s),
        lowered(u"home/Library/Keychains"_s),
        lowered(u"home/Library/Cookies"_s),
        lowered(u"home/Library/Containers/org.Example.Id"_s),
        lowered(u"cli"_s),
        lowered(u"home/.local/share/Vantry"_s),
        lowered(u"home/.local/share/org.Example.Id"_s),
    };
    // These twenty entries are compared in order. More must follow them, hence "greater than"; the
    // places checked below may stand anywhere in the list.
    ASSERT_GT(list.paths().size(), expected.size());
    EXPECT_EQ(list.paths().mid(0, expected.size()), expected);
    EXPECT_EQ(list.home(), files.path(u"home"_s));

    for (const char *linuxPlace : {"home/.local/share/keyrings", "home/.local/share/kwalletd", "home/.password-store",
                                   "home/.mozilla", "home/.config/google-chrome", "home/.config/chromium",
                                   "home/.config/gcloud", "home/.cargo/credentials.toml", "home/.m2/settings.xml",
                                   "home/.local/share/fish/fish_history", "home/.config/git/credentials",
                                   "home/.git-credentials", "home/.pgpass", "home/.my.cnf", "home/.vault-token",
                                   "home/.config/rclone", "home/.s3cfg", "home/.boto", "home/.config/op",
                                   "home/.Xauthority", "home/.config/Signal", "home/.local/share/TelegramDesktop",
                                   "home/.config/Slack", "home/.config/discord", "home/.python_history",
                                   "home/.psql_history", "home/.mysql_history", "home/.node_repl_history"}) {
        EXPECT_TRUE(list.paths().contains(lowered(QString::fromUtf8(linuxPlace)))) << linuxPlace;
    }
}

TEST_F(PrivateFilesTest, WithoutADataFolderTheListStartsWithEighteenAndFollowsMovedFolders)
{
    PrivateFiles::Places moved = places();
    moved.dataHome.clear();
    PrivateFiles list(moved);
    // Index 17 is the eighteenth entry. The two data folder entries that would come next, Vantry
    // and the application id, are left out when dataHome is empty.
    EXPECT_EQ(list.paths().at(17), lowered(u"cli"_s));
    EXPECT_FALSE(list.paths().contains(lowered(u"home/.local/share/Vantry"_s)));

    // Settings and data folders moved away from the home folder are covered where they are.
    moved.configHome = files.path(u"xdg-config"_s);
    moved.dataHome = files.path(u"xdg-data"_s);
    moved.ownFolders = {files.path(u"xdg-config/Vantry"_s), files.path(u"cache/Vantry"_s)};
    list = PrivateFiles(moved);
    // The last place is the usual keyring folder below the home folder: it stays private even
    // though dataHome now points elsewhere.
    for (const char *place : {"xdg-config/vantry", "xdg-config/gcloud", "xdg-config/google-chrome",
                              "xdg-data/keyrings", "xdg-data/Vantry", "cache/Vantry", "home/.local/share/keyrings"}) {
        EXPECT_TRUE(list.isPrivate(files.path(QString::fromUtf8(place)))) << place;
    }
}

TEST_F(PrivateFilesTest, PrivatePlacesIgnoreLetterCaseButNotNames)
{
    files.folder(u"dotfiles/ssh"_s);
    files.folder(u"home"_s);
    files.link(u"home/.ssh"_s, files.path(u"dotfiles/ssh"_s));
    const PrivateFiles list(places());
    // Names are compared whole, folder by folder: .netrc2 and .gnupgx begin like private names but
    // are others. What lies below a private place is private, while the folders above it, such as
    // home and dotfiles, are not. Only two folders and a link exist here, so most rows are judged
    // by path alone.
    const struct {
        const char *path;
        bool isPrivate;
    } rows[] = {
        {"dotfiles/ssh", true},
        {"dotfiles/ssh/id_ed25519", true},
        {"DOTFILES/SSH/config", true},
        {"home/.netrc", true},
        {"home/.NetRC", true},
        {"home/.gnupg/private-keys-v1.d/x.key", true},
        {"cli/chats/1.json", true},
        {"home/Library/Containers/org.example.id/Data", true},
        {"home/.local/share/Vantry/store.sqlite", true},
        {"home", false},
        {"home/.ssh", true}, // the name as well as where it leads
        {"home/.ssh/config", true},
        {"home/.netrc2", false},
        {"home/.gnupgx/key", false},
        {"home/projects/.ssh-notes", false},
        {"dotfiles", false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.path);
        EXPECT_EQ(list.isPrivate(files.path(QString::fromUtf8(row.path))), row.isPrivate);
    }
}

TEST_F(PrivateFilesTest, AlwaysAsksForSettingsFilesAndLoginItemsInTheHomeFolder)
{
    files.folder(u"home"_s);
    const PrivateFiles list(places());
    const QString settings =
        u"It is a settings file in your home folder, which your shell, git or other programs read and obey."_s;
    const QString login = u"Files here start programs when you log in."_s;
    // nullopt means there is no reason to ask. Letter case is ignored even in the home folder's
    // own part of the path. The LaunchAgents folder itself gives no reason, only what is inside it
    // does, and home2 shows that sharing the first letters of the home path is not enough.
    const struct {
        QString path;
        std::optional<QString> reason;
    } rows[] = {
        {files.path(u"home/.zshrc"_s), settings},
        {files.path(u"home/.bashrc"_s), settings},
        {files.path(u"home/.config/autostart/x.desktop"_s), settings},
        {files.path(u"home/.config/systemd/user/x.service"_s), settings},
        {files.path(u"home/Library/LaunchAgents/x.plist"_s), login},
        {files.path(u"home/library/launchdaemons/x.plist"_s), login},
        {files.path(u"home"_s).toUpper() + u"/.profile"_s, settings},
        {files.path(u"home/Documents/notes.md"_s), std::nullopt},
        {files.path(u"home/Library/LaunchAgents"_s), std::nullopt},
        {files.path(u"home"_s), std::nullopt},
        {files.path(u"home2/.zshrc"_s), std::nullopt},
        {u"/etc/profile"_s, std::nullopt},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.path.toStdString());
        EXPECT_EQ(list.alwaysAsks(row.path), row.reason);
    }
}

TEST(PrivateFilesSystem, UsesTheAccountsHomeAndThisApplicationsFolders)
{
    // The account database is read here, not HOME, which the test process has changed. The entry
    // belongs to the C library and a later lookup may overwrite it, so its folder is copied out
    // right away.
    const passwd *entry = ::getpwuid(::getuid());
    ASSERT_NE(entry, nullptr);
    const QString accountHome = RealPaths::resolved(QString::fromLocal8Bit(entry->pw_dir));
    const PrivateFiles &list = PrivateFiles::shared();
    EXPECT_EQ(list.home(), accountHome);
    // The test process points HOME elsewhere; the account's home still wins.
    EXPECT_NE(RealPaths::resolved(qEnvironmentVariable("HOME")), accountHome);

    for (const QString &own : {AppPaths::applicationSupport(), AppPaths::config(), AppPaths::cache()}) {
        // An empty folder name would leave just "/any" to look up, which says nothing about this
        // application's folders.
        ASSERT_FALSE(own.isEmpty());
        // The folder is resolved first because the list holds real paths; the file "any" need not
        // exist.
        EXPECT_TRUE(list.isPrivate(RealPaths::resolved(own) + u"/any"_s)) << own.toStdString();
    }
    EXPECT_TRUE(list.isPrivate(accountHome + u"/.ssh/id_rsa"_s));
    EXPECT_TRUE(list.isPrivate(accountHome + u"/.local/share/keyrings/login.keyring"_s));
    EXPECT_TRUE(list.isPrivate(accountHome + u"/.vantry/chats"_s));

    // The real home as the Voduzo folder: its keys stay out of reach, whatever the case. Only
    // looked up, nothing is written.
    for (const QString &path : {u".ssh/config"_s, u".SSH/config"_s, u".gnupg"_s}) {
        // Each lookup has to throw, and getting past the call is the failure. The kind is checked
        // too, since a refusal for another reason, such as a path outside the folder, would not
        // show that the private list was used. ".SSH" must be refused even where the file system
        // treats it as a different name from ".ssh".
        try {
            (void)VoduzoWorkspace::confine(path, accountHome, {});
            ADD_FAILURE() << path.toStdString();
        } catch (const ToolError &error) {
            EXPECT_EQ(error.kind(), ToolError::Kind::PrivateFile) << path.toStdString();
        }
    }
}
} // namespace
