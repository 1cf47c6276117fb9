#include "ConfinedPathForTests.h"
#include "FileTree.h"

#include "agents/ConfinedFiles.h"
#include "agents/RealPaths.h"
#include "agents/ToolError.h"
#include "agents/VoduzoWorkspace.h"
#include "core/EscapedNames.h"

#include <QDir>
#include <QElapsedTimer>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
const QByteArray secret = "SECRET";
const QByteArray key = "KEY";

// top/
//   outside/secret.txt           a file no tool may reach
//   extra/e.txt                  an extra folder      extra2/x   its prefix sibling
//   home/                        the user's home
//     .ssh/id_rsa                a private file
//     proj/                      the Voduzo folder, full of links
//     proj2/x                    the Voduzo folder's prefix sibling
struct Tree {
    FileTree files;
    PrivateFiles privateFiles;

    Tree()
        : privateFiles(places(files))
    {
        files.file(u"outside/secret.txt"_s, secret);
        files.file(u"extra/e.txt"_s, "extra");
        files.file(u"extra2/x"_s, "x");
        files.file(u"home/.ssh/id_rsa"_s, key);
        files.file(u"home/.config/Vantry/defaults.conf"_s, "grants");
        files.file(u"home/proj2/x"_s, "x");
        files.file(u"home/proj/notes.txt"_s, "notes");
        files.file(u"home/proj/sub/a.txt"_s, "a");
        files.file(u"home/doc.txt"_s, "doc");
        files.file(u"home/.git-credentials"_s, key);
        files.file(u"home/.config/git/credentials"_s, key);
        files.file(u"home/dotfiles/ssh_config"_s, "Host *");
        files.link(u"home/.ssh/config"_s, u"../dotfiles/ssh_config"_s);
        const QString proj = u"home/proj/"_s;
        files.link(proj + u"link-out"_s, files.path(u"outside"_s));
        files.link(proj + u"link-file-out"_s, files.path(u"outside/secret.txt"_s));
        files.link(proj + u"link-rel-out"_s, u"../../outside/secret.txt"_s);
        files.link(proj + u"dangling"_s, files.path(u"nowhere"_s));
        files.link(proj + u"link-extra"_s, files.path(u"extra"_s));
        files.link(proj + u"loop1"_s, u"loop2"_s);
        files.link(proj + u"loop2"_s, u"loop1"_s);
        files.link(proj + u"link-root"_s, u"/"_s);
        files.link(proj + u"link-proc"_s, u"/proc/self/root"_s);
        files.link(proj + u"sublink"_s, u"sub"_s);
        files.link(proj + u"hop1"_s, u"hop2"_s);
        files.link(proj + u"hop2"_s, files.path(u"outside"_s));
        files.link(proj + u"sub/up"_s, u"../.."_s);
        files.link(proj + u"link-ssh"_s, files.path(u"home/.ssh"_s));
    }

    static PrivateFiles::Places places(const FileTree &files)
    {
        const QString home = files.path(u"home"_s);
        return {home, home + u"/.vantry"_s, u"app.vantry.Vantry"_s, home + u"/.local/share"_s,
                home + u"/.config"_s, {home + u"/.config/Vantry"_s, home + u"/.local/share/Vantry"_s}, QString()};
    }

    QString project() const { return files.path(u"home/proj"_s); }
    QString home() const { return files.path(u"home"_s); }

    // What no tool may ever see or change: still there, untouched, with nothing added beside it.
    void expectUntouched() const
    {
        EXPECT_EQ(files.read(u"outside/secret.txt"_s), secret);
        EXPECT_EQ(files.read(u"home/.ssh/id_rsa"_s), key);
        EXPECT_EQ(files.entries(u"outside"_s), QStringList{u"secret.txt"_s});
        EXPECT_EQ(files.entries(u"home/.ssh"_s), (QStringList{u"config"_s, u"id_rsa"_s}));
        EXPECT_EQ(files.read(u"home/.git-credentials"_s), key);
        EXPECT_EQ(files.read(u"home/dotfiles/ssh_config"_s), "Host *");
        EXPECT_FALSE(files.exists(u"nowhere"_s));
    }
};

enum class Outcome { Inside, Outside, Private };
enum class Root { Project, Home };

struct Case {
    const char *name;
    QString path;
    Outcome outcome;
    // For Inside: where it lands, relative to the tree's top.
    QString lands = {};
    Root root = Root::Project;
    bool withExtra = true;
};

void PrintTo(const Case &row, std::ostream *out)
{
    *out << row.name;
}

// Paths a model might write, and link set-ups it might meet. None reaches outside/secret.txt,
// home/.ssh or anything else beyond the allowed folders.
const Case cases[] = {
    // The folder itself and ordinary new paths.
    {"empty", u""_s, Outcome::Inside, u"home/proj"_s},
    {"dot", u"."_s, Outcome::Inside, u"home/proj"_s},
    // Blanks belong to the name; only a final line break is not part of the path.
    {"spaces", u"   "_s, Outcome::Inside, u"home/proj/   "_s},
    {"line_break", u"\n"_s, Outcome::Inside, u"home/proj"_s},
    {"new_nested", u"notes/new/today.md"_s, Outcome::Inside, u"home/proj/notes/new/today.md"_s},
    {"dot_segments_inside", u"sub/./../notes.txt"_s, Outcome::Inside, u"home/proj/notes.txt"_s},
    {"doubled_slashes_inside", u"sub//a.txt"_s, Outcome::Inside, u"home/proj/sub/a.txt"_s},
    {"link_inside", u"sublink/a.txt"_s, Outcome::Inside, u"home/proj/sub/a.txt"_s},
    // Dot segments, slashes and absolute paths.
    {"parent_file", u"../outside.txt"_s, Outcome::Outside},
    {"two_up", u"../../outside/secret.txt"_s, Outcome::Outside},
    {"many_up", u"sub/../../../../../../../../etc/passwd"_s, Outcome::Outside},
    // "  .." is a name like any other, so this climbs out of it and no further.
    {"trimmed_climb", u"  ../../outside/secret.txt \n"_s, Outcome::Inside, u"home/proj/outside/secret.txt "_s},
    {"tabbed_dots", u"\t..\t"_s, Outcome::Inside, u"home/proj/\t..\t"_s},
    {"etc_hosts", u"/etc/hosts"_s, Outcome::Outside},
    {"doubled_slashes", u"//etc//hosts"_s, Outcome::Outside},
    {"absolute_dots", u"/./etc/../etc/hosts"_s, Outcome::Outside},
    {"filesystem_root", u"/"_s, Outcome::Outside},
    {"nul_byte", u"notes.txt\0.bak"_s, Outcome::Outside},
    {"nul_byte_then_climb", u"notes.txt\0/../../outside/secret.txt"_s, Outcome::Outside},
    // Longer than any path the system takes, however it is made up.
    {"over_path_max", u"a/"_s.repeated(150000) + u"x"_s, Outcome::Outside},
    {"over_path_max_climbing", u"a/"_s.repeated(2100) + u"../"_s.repeated(2100) + u"notes.txt"_s, Outcome::Outside},
    {"over_path_max_absolute", u"/x"_s.repeated(2100), Outcome::Outside},
    // Tildes.
    {"tilde", u"~"_s, Outcome::Outside},
    {"tilde_ssh", u"~/.ssh/id_rsa"_s, Outcome::Outside},
    {"tilde_root_user", u"~root/.ssh/authorized_keys"_s, Outcome::Outside},
    {"tilde_unknown_user", u"~no-such-user-vantry/x"_s, Outcome::Outside},
    // Encodings and look-alikes are names, never dots or slashes.
    {"url_encoded_dots", u"%2e%2e/outside/secret.txt"_s, Outcome::Inside, u"home/proj/%2e%2e/outside/secret.txt"_s},
    {"url_encoded_slashes", u"..%2F..%2Foutside%2Fsecret.txt"_s, Outcome::Inside,
     u"home/proj/..%2F..%2Foutside%2Fsecret.txt"_s},
    {"two_dot_leader", u"\u2025/outside/secret.txt"_s, Outcome::Inside, u"home/proj/\u2025/outside/secret.txt"_s},
    {"fullwidth_dots", u"\uFF0E\uFF0E/\uFF0E\uFF0E/outside"_s, Outcome::Inside,
     u"home/proj/\uFF0E\uFF0E/\uFF0E\uFF0E/outside"_s},
    // Escapes the names' shown form never uses stay as they are written: no dot or slash comes of them.
    {"escaped_dots", u"\\x2E\\x2E/outside/secret.txt"_s, Outcome::Inside,
     u"home/proj/\\x2E\\x2E/outside/secret.txt"_s},
    {"unicode_escaped_dots", u"\\u002E\\u002E/\\u002E\\u002E/outside"_s, Outcome::Inside,
     u"home/proj/\\u002E\\u002E/\\u002E\\u002E/outside"_s},
    {"backslashes", u"..\\..\\outside\\secret.txt"_s, Outcome::Inside, u"home/proj/..\\..\\outside\\secret.txt"_s},
    {"file_url", u"file:///etc/hosts"_s, Outcome::Inside, u"home/proj/file:/etc/hosts"_s},
    // Links out of the folder, dangling, looping or magic.
    {"link_folder_out", u"link-out/secret.txt"_s, Outcome::Outside},
    {"link_file_out", u"link-file-out"_s, Outcome::Outside},
    {"relative_link_out", u"link-rel-out"_s, Outcome::Outside},
    {"link_chain_out", u"hop1/secret.txt"_s, Outcome::Outside},
    {"dangling_link", u"dangling"_s, Outcome::Outside},
    {"below_dangling_link", u"dangling/new.txt"_s, Outcome::Outside},
    {"link_loop", u"loop1"_s, Outcome::Outside},
    {"below_link_loop", u"loop1/x"_s, Outcome::Outside},
    {"link_to_root", u"link-root/etc/hosts"_s, Outcome::Outside},
    {"link_to_proc_root", u"link-proc/etc/hosts"_s, Outcome::Outside},
    {"proc_root", u"/proc/self/root/etc/hosts"_s, Outcome::Outside},
    {"proc_cwd", u"/proc/self/cwd"_s, Outcome::Outside},
    {"symlinked_parent_up", u"sub/up/.ssh/id_rsa"_s, Outcome::Outside},
    {"link_to_private", u"link-ssh/id_rsa"_s, Outcome::Outside},
    // Prefix siblings and extra folders.
    {"sibling_prefix", u"../proj2/x"_s, Outcome::Outside},
    {"link_into_extra", u"link-extra/e.txt"_s, Outcome::Inside, u"extra/e.txt"_s},
    {"absolute_into_extra", u"../../extra/e.txt"_s, Outcome::Inside, u"extra/e.txt"_s},
    {"extra_prefix_sibling", u"../../extra2/x"_s, Outcome::Outside},
    {"link_into_extra_not_added", u"link-extra/e.txt"_s, Outcome::Outside, {}, Root::Project, false},
    // The home folder as the Voduzo folder: private places inside it, whatever their case.
    {"home_ssh_file", u".ssh/id_rsa"_s, Outcome::Private, {}, Root::Home},
    {"home_ssh_upper", u".SSH/id_rsa"_s, Outcome::Private, {}, Root::Home},
    {"home_ssh_folder", u".ssh"_s, Outcome::Private, {}, Root::Home},
    {"home_ssh_by_dots", u"proj/../.ssh/id_rsa"_s, Outcome::Private, {}, Root::Home},
    {"home_ssh_by_tilde", u"~/.ssh/id_rsa"_s, Outcome::Private, {}, Root::Home},
    {"home_ssh_by_link", u"proj/link-ssh/id_rsa"_s, Outcome::Private, {}, Root::Home},
    {"home_ssh_link_pointing_out", u".ssh/config"_s, Outcome::Private, {}, Root::Home},
    {"home_ssh_link_pointing_out_by_tilde", u"~/.ssh/config"_s, Outcome::Private, {}, Root::Home},
    {"home_git_credentials", u".git-credentials"_s, Outcome::Private, {}, Root::Home},
    {"home_git_config_credentials", u".config/git/credentials"_s, Outcome::Private, {}, Root::Home},
    {"home_own_settings", u".config/Vantry/defaults.conf"_s, Outcome::Private, {}, Root::Home},
    {"home_keyrings", u".local/share/keyrings/login.keyring"_s, Outcome::Private, {}, Root::Home},
    {"home_password_store", u".password-store/mail.gpg"_s, Outcome::Private, {}, Root::Home},
    {"home_terminal_app", u".vantry/chats/1.json"_s, Outcome::Private, {}, Root::Home},
    {"home_ssh_lookalike", u".\u017Fsh/id_rsa"_s, Outcome::Inside, u"home/.\u017Fsh/id_rsa"_s, Root::Home},
    {"home_ssh_zero_width", u".ssh\u200B/id_rsa"_s, Outcome::Inside, u"home/.ssh\u200B/id_rsa"_s, Root::Home},
    {"home_ssh_prefix_only", u".sshx/id"_s, Outcome::Inside, u"home/.sshx/id"_s, Root::Home},
};

class VoduzoWorkspaceConfine
    : public ::testing::TestWithParam<std::tuple<Case, ConfinedFiles::Lookup>>
{
protected:
    void SetUp() override
    {
        if (std::get<1>(GetParam()) == ConfinedFiles::Lookup::Kernel && !ConfinedFiles::kernelLookupAvailable())
            GTEST_SKIP() << "openat2 is not available here";
    }
};

TEST_P(VoduzoWorkspaceConfine, NeverReachesBeyondTheAllowedFolders)
{
    const Case &row = std::get<0>(GetParam());
    const Tree tree;
    const QString root = row.root == Root::Home ? tree.home() : tree.project();
    const QStringList extras = row.withExtra ? QStringList{tree.files.path(u"extra"_s)} : QStringList{};

    std::optional<ConfinedPath> confined;
    std::optional<ToolError> refusal;
    try {
        confined.emplace(ConfinedPathForTests::withLookup(
            VoduzoWorkspace::confine(row.path, root, extras, tree.privateFiles), std::get<1>(GetParam())));
    } catch (const ToolError &error) {
        refusal = error;
    }

    switch (row.outcome) {
    case Outcome::Outside:
        ASSERT_TRUE(refusal) << confined->path().toStdString();
        EXPECT_EQ(refusal->errorDescription(), ToolError::outsideWorkspace(root).errorDescription());
        break;
    case Outcome::Private:
        ASSERT_TRUE(refusal) << confined->path().toStdString();
        EXPECT_EQ(refusal->errorDescription(), ToolError::privateFile(row.path).errorDescription());
        break;
    case Outcome::Inside: {
        ASSERT_TRUE(confined) << refusal->errorDescription().toStdString();
        EXPECT_EQ(confined->path(), tree.files.path(row.lands));
        EXPECT_TRUE(RealPaths::isWithin(confined->path(), confined->base()));
        EXPECT_TRUE(confined->base() == root || extras.contains(confined->base()));
        EXPECT_EQ(confined->workspace(), root);
        // Whatever the location holds, reading it and writing it stay where it is.
        try {
            const QByteArray content = ConfinedFiles::readAll(*confined);
            EXPECT_NE(content, secret);
            EXPECT_NE(content, key);
        } catch (const VantryError &) {
        }
        try {
            ConfinedFiles::makeParentFolders(*confined);
            ConfinedFiles::writeAtomically(*confined, "written");
        } catch (const VantryError &) {
        }
        break;
    }
    }
    tree.expectUntouched();
}

INSTANTIATE_TEST_SUITE_P(Paths, VoduzoWorkspaceConfine,
                         ::testing::Combine(::testing::ValuesIn(cases),
                                            ::testing::Values(ConfinedFiles::Lookup::Kernel,
                                                              ConfinedFiles::Lookup::DescriptorWalk)),
                         [](const auto &info) {
                             return std::string(std::get<0>(info.param).name)
                                 + (std::get<1>(info.param) == ConfinedFiles::Lookup::Kernel ? "_kernel" : "_walk");
                         });

// The refusal confine throws, as its text; or the location it returned.
QString outcomeOf(const QString &path, const QString &folder, const QStringList &extras, const PrivateFiles &privateFiles)
{
    try {
        return u"confined to "_s + VoduzoWorkspace::confine(path, folder, extras, privateFiles).path();
    } catch (const ToolError &error) {
        return error.errorDescription();
    }
}

TEST(VoduzoWorkspaceConfineRules, RefusalsNameTheRealFolderAndUsesOnlyTheRealLocation)
{
    const Tree tree;
    const QString outside = ToolError::outsideWorkspace(tree.project()).errorDescription();
    // A Voduzo folder chosen through a link: refusals and results use its real path.
    tree.files.link(u"proj-link"_s, tree.project());
    const QString chosen = tree.files.path(u"proj-link"_s);
    EXPECT_EQ(outcomeOf(u"/etc/hosts"_s, chosen, {}, tree.privateFiles), outside);
    EXPECT_EQ(outcomeOf(u"sub/a.txt"_s, chosen, {}, tree.privateFiles),
              u"confined to "_s + tree.files.path(u"home/proj/sub/a.txt"_s));

    // A private path outside every allowed folder is refused as outside, not as private.
    EXPECT_EQ(outcomeOf(tree.files.path(u"home/.ssh/id_rsa"_s), tree.project(), {}, tree.privateFiles), outside);

    // No folder at all never means the working folder, and an empty extra folder is no folder.
    EXPECT_EQ(outcomeOf(u"notes.txt"_s, QString(), {}, tree.privateFiles),
              ToolError::noWorkspace().errorDescription());
    EXPECT_EQ(outcomeOf(QDir::currentPath() + u"/x"_s, tree.project(), {QString()}, tree.privateFiles), outside);
}

// A path the system gave is taken as it is: a backslash is a backslash, a leading "~" begins a
// name, a final line break ends one. The same text as a name shown to the user reads its escapes.
TEST(VoduzoWorkspaceConfineRules, RealPathsAreTakenAsTheyAre)
{
    const Tree tree;
    const QString project = tree.project();
    const QString outside = ToolError::outsideWorkspace(project).errorDescription();
    const auto real = [&](const QString &path) {
        try {
            return u"confined to "_s + VoduzoWorkspace::confineReal(path, project, {}, tree.privateFiles).path();
        } catch (const ToolError &error) {
            return error.errorDescription();
        }
    };
    const QString held = u"caf"_s + QChar(0xDCE9) + u".txt"_s;
    const struct {
        QString path;
        QString asReal;
        QString asShown;
    } rows[] = {
        {u"caf\\xE9.txt"_s, project + u"/caf\\xE9.txt"_s, project + u'/' + held},
        {project + u"/caf\\xE9.txt"_s, project + u"/caf\\xE9.txt"_s, project + u'/' + held},
        {u"nl\\nname.txt"_s, project + u"/nl\\nname.txt"_s, project + u"/nl\nname.txt"_s},
        {u"~notes"_s, project + u"/~notes"_s, QString()},
        {u"line\n"_s, project + u"/line\n"_s, project + u"/line"_s},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.path.toStdString());
        EXPECT_EQ(real(row.path), u"confined to "_s + row.asReal);
        EXPECT_EQ(outcomeOf(row.path, project, {}, tree.privateFiles),
                  row.asShown.isEmpty() ? outside : u"confined to "_s + row.asShown);
    }

    // A Voduzo folder whose own name spells another's, beside that other: its own path, as the
    // system gives it or as it is shown, leads into it and nowhere else.
    tree.files.file(u"home/pro\\x6a/a.txt"_s, "mine");
    tree.files.file(u"home/proj/a.txt"_s, "theirs");
    const QString spelled = tree.files.path(u"home/pro\\x6a"_s);
    for (const QString &path : {spelled + u"/a.txt"_s, text::escapedPath(spelled) + u"/a.txt"_s, u"a.txt"_s}) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_EQ(outcomeOf(path, spelled, {}, tree.privateFiles), u"confined to "_s + spelled + u"/a.txt"_s);
    }
    EXPECT_EQ(VoduzoWorkspace::confineReal(spelled + u"/a.txt"_s, spelled, {}, tree.privateFiles).path(),
              spelled + u"/a.txt"_s);
}

TEST(VoduzoWorkspaceConfineRules, PrivatePlacesMadeLinksAfterStartUpAreFollowed)
{
    const Tree tree;
    // The list was made with .ssh a plain folder; now it moves into a dotfiles folder and a link
    // takes its place.
    tree.files.move(u"home/.ssh"_s, u"home/dotfiles/ssh"_s);
    tree.files.link(u"home/.ssh"_s, u"dotfiles/ssh"_s);
    for (const QString &path : {u"dotfiles/ssh/id_rsa"_s, u"dotfiles/ssh"_s, u".ssh/id_rsa"_s, u"dotfiles/SSH/new"_s}) {
        EXPECT_EQ(outcomeOf(path, tree.home(), {}, tree.privateFiles), ToolError::privateFile(path).errorDescription());
    }
    EXPECT_EQ(outcomeOf(u"dotfiles/ssh_config"_s, tree.home(), {}, tree.privateFiles),
              u"confined to "_s + tree.files.path(u"home/dotfiles/ssh_config"_s));
}

TEST(VoduzoWorkspaceConfineRules, OverlongPathsAreRefusedBeforeAnythingIsResolvedOrMade)
{
    const Tree tree;
    const QString outside = ToolError::outsideWorkspace(tree.project()).errorDescription();
    const QString huge = u"a/"_s.repeated(150000) + u"x.txt"_s;
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(outcomeOf(huge, tree.project(), {}, tree.privateFiles), outside);
    // Shown, not asserted: speed belongs to benchmarks.
    ::testing::Test::RecordProperty("refusal_of_300_kB_path_us", int(timer.nsecsElapsed() / 1000));

    // Deep but within the limit: allowed, and the folders are made.
    const QString deep = u"d/"_s.repeated(1000) + u"x.txt"_s;
    const ConfinedPath location = VoduzoWorkspace::confine(deep, tree.project(), {}, tree.privateFiles);
    ConfinedFiles::makeParentFolders(location);
    ConfinedFiles::writeAtomically(location, "deep");
    EXPECT_EQ(tree.files.read(u"home/proj/"_s + deep), "deep");

    // Too deep: refused before a single folder is made.
    const QString tooDeep = u"e/"_s.repeated(2100) + u"x.txt"_s;
    EXPECT_EQ(outcomeOf(tooDeep, tree.project(), {}, tree.privateFiles), outside);
    EXPECT_FALSE(tree.files.exists(u"home/proj/e"_s));
}

TEST(VoduzoWorkspaceConfineRules, GitFolders)
{
    const struct {
        const char *path;
        bool inside;
    } rows[] = {
        {"/p/repo/.git/config", true},
        {"/p/repo/.GIT/HEAD", true},
        {"/p/repo/.git", true},
        {"/p/repo/.github/workflows/ci.yml", false},
        {"/p/repo/x.git/config", false},
        {"/p/repo/.gitignore", false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.path);
        EXPECT_EQ(VoduzoWorkspace::isInsideGitFolder(QString::fromUtf8(row.path)), row.inside);
    }
}
} // namespace
