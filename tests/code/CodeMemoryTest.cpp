/*
 * Checks how notes files named VANTRY.md are found, labelled, cut to size and added to: one global
 * file and one in the project, joined in that order into blocks for the model. The fixture sets
 * SNAP, so its store begins without a terminal home and the global file is the one in application
 * support; grantTerminalHome() moves it to the terminal folder. The other files live in a
 * temporary folder of the test's own.
 */
#include "ScopedEnv.h"
#include "code/CodeMemory.h"
#include "code/TerminalChatStore.h"
#include "core/Errors.h"
#include "platform/AppPaths.h"
#include "platform/HomeFolder.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace {
// A confined store (no terminal home until granted), so each test decides where the global file is.
class CodeMemoryTest : public ::testing::Test
{
protected:
    CodeMemoryTest()
        : m_defaults(m_dir.filePath(u"defaults.ini"_s))
    {
        m_store = std::make_unique<TerminalChatStore>(m_defaults);
        QDir().mkpath(project());
    }
    ~CodeMemoryTest() override
    {
        // This file lies outside the temporary folder and would otherwise stay behind and turn up
        // as global notes in the next test.
        QFile::remove(appSupportFile());
    }

    [[nodiscard]] QString project() const { return m_dir.filePath(u"project"_s); }
    [[nodiscard]] QString terminalHome() const { return m_dir.filePath(u"home/.vantry"_s); }
    [[nodiscard]] static QString appSupportFile() { return AppPaths::applicationSupport() + u"/VANTRY.md"_s; }

    // The folder is made before access to it is requested, and std::nullopt means that no error
    // came back. A failed ASSERT leaves just this helper, not the test that called it.
    void grantTerminalHome()
    {
        QDir().mkpath(terminalHome());
        ASSERT_EQ(m_store->requestAccess(terminalHome()), std::nullopt);
    }
    // Makes missing parent folders and replaces what the file held, so a test can call it again on
    // the same path to change the content.
    static void put(const QString &path, const QByteArray &content)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    // A file that cannot be opened reads as empty, so an empty result does not tell a missing file
    // from an empty one.
    static QByteArray read(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Declared first so that SNAP is already set when the constructor builds the store, and stays
    // set until the store is gone.
    ScopedEnv m_confined{"SNAP", QByteArray("/snap/vantry/1")};
    QTemporaryDir m_dir;
    UserDefaults m_defaults;
    std::unique_ptr<TerminalChatStore> m_store;
};

TEST_F(CodeMemoryTest, NoFilesGiveNoContext)
{
    EXPECT_TRUE(CodeMemory::files(project(), *m_store).isEmpty());
    EXPECT_EQ(CodeMemory::contextBlock(project(), *m_store), QString());
    // An empty path stands for no project, which leaves the global file as the one possible
    // source.
    EXPECT_EQ(CodeMemory::contextBlock(QString(), *m_store), QString());
}

TEST_F(CodeMemoryTest, GlobalThenProjectBlocks)
{
    put(CodeMemory::projectURL(project()), "- use tabs\n");
    // The file's own last newline is kept and another is put before the closing tag, which gives
    // the blank line. The global notes below have no last newline and so get none.
    EXPECT_EQ(CodeMemory::contextBlock(project(), *m_store), u"<memory file=\"VANTRY.md\">\n- use tabs\n\n</memory>"_s);

    put(appSupportFile(), "- be brief");
    // This second project holds an empty file, so the count of one below is the global file alone.
    put(CodeMemory::projectURL(m_dir.filePath(u"empty"_s)), "");
    EXPECT_EQ(CodeMemory::contextBlock(project(), *m_store),
              u"<memory file=\"Vantry's own VANTRY.md\">\n- be brief\n</memory>\n\n"
              u"<memory file=\"VANTRY.md\">\n- use tabs\n\n</memory>"_s);
    EXPECT_EQ(CodeMemory::files(m_dir.filePath(u"empty"_s), *m_store).size(), 1) << "an empty file is left out";

    put(CodeMemory::projectURL(project()), "  \n");
    EXPECT_EQ(CodeMemory::files(project(), *m_store).size(), 2) << "white space counts as text";
    put(CodeMemory::projectURL(project()), "caf\xe9");
    // The single byte 0xE9 is an accented letter in Latin-1 but an unfinished sequence in UTF-8.
    // The whole project file is dropped, not just the byte, and the global file remains.
    EXPECT_EQ(CodeMemory::files(project(), *m_store).size(), 1) << "not UTF-8 is left out";
}

TEST_F(CodeMemoryTest, TheTerminalHomeBecomingKnownMovesTheGlobalFile)
{
    put(appSupportFile(), "- app notes");
    EXPECT_FALSE(CodeMemory::sharesTerminalNotes(*m_store));
    EXPECT_EQ(CodeMemory::globalURL(*m_store), appSupportFile());

    // The file in application support still exists after this, but it is no longer the one that is
    // read.
    grantTerminalHome();
    put(terminalHome() + u"/VANTRY.md"_s, "- terminal notes");
    EXPECT_TRUE(CodeMemory::sharesTerminalNotes(*m_store));
    EXPECT_EQ(CodeMemory::globalURL(*m_store), terminalHome() + u"/VANTRY.md"_s);
    // Named by where it is, which here is not the home folder.
    EXPECT_EQ(CodeMemory::files(QString(), *m_store),
              (QList<CodeMemory::LabelledFile>{{terminalHome() + u"/VANTRY.md"_s, u"- terminal notes"_s}}));
}

// The global file is named by the path it really has: VANTRY_HOME moves the terminal app's folder.
TEST_F(CodeMemoryTest, TheGlobalFileIsNamedByWhereItIs)
{
    // The real home is used just to build the expected paths; nothing is written below it.
    const QString home = HomeFolder::real();
    const QString elsewhere = m_dir.filePath(u"cli-home"_s);
    const struct {
        const char *name;
        std::optional<QByteArray> variable;
        QString file;
        QString label;
    } rows[] = {
        {"not set", std::nullopt, home + u"/.vantry/VANTRY.md"_s, u"~/.vantry/VANTRY.md"_s},
        {"outside the home folder", QFile::encodeName(elsewhere), elsewhere + u"/VANTRY.md"_s,
         elsewhere + u"/VANTRY.md"_s},
        {"below the home folder", QByteArray("~/notes-home"), home + u"/notes-home/VANTRY.md"_s,
         u"~/notes-home/VANTRY.md"_s},
    };
    // Lifts the fixture's confinement for this test, so that a store built from here on takes its
    // folder from VANTRY_HOME or, without it, from ~/.vantry.
    const ScopedEnv unconfined("SNAP", std::nullopt);
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const ScopedEnv variable("VANTRY_HOME", row.variable);
        // Each row needs a store of its own, built after the variable is set; the fixture's store
        // was made while confined.
        const TerminalChatStore store(m_defaults);
        EXPECT_EQ(CodeMemory::globalURL(store), row.file);
        EXPECT_EQ(CodeMemory::globalLabel(store), row.label);
        EXPECT_EQ(CodeMemory::notesSources(QString(), store).globalLabel, row.label);
    }
    // The rows compared names only. Here the moved file gets content, to show that it is also read
    // from there and that its full path is the label in the block.
    put(elsewhere + u"/VANTRY.md"_s, "- moved notes");
    const ScopedEnv variable("VANTRY_HOME", QFile::encodeName(elsewhere));
    const TerminalChatStore store(m_defaults);
    EXPECT_EQ(CodeMemory::contextBlock(QString(), store),
              u"<memory file=\""_s + elsewhere + u"/VANTRY.md\">\n- moved notes\n</memory>"_s);
}

TEST_F(CodeMemoryTest, LongFilesAreCutAtTwentyThousandCharacters)
{
    const QString thumbs = u"👍🏽"_s;
    // The emoji with its skin tone is one character of four UTF-16 units. As number 20,000 it is
    // kept whole, and the 5,000 letters after it are dropped.
    QString text = QString(19'999, u'a') + thumbs + QString(5'000, u'b');
    put(CodeMemory::projectURL(project()), text.toUtf8());
    EXPECT_EQ(CodeMemory::contextBlock(project(), *m_store),
              u"<memory file=\"VANTRY.md\">\n"_s + QString(19'999, u'a') + thumbs + u"\n</memory>"_s);
}

// Only the first megabyte of a notes file is read; when the block ends within it, the cut is said.
TEST_F(CodeMemoryTest, OnlyTheFirstMegabyteOfAHugeFileIsRead)
{
    const QString accent = u"\u0301"_s;
    // One character of 1.2 MB: the whole first megabyte, cut between two accents, is one character.
    put(CodeMemory::projectURL(project()), (u"e"_s + accent.repeated(600'000) + u"z"_s).toUtf8());
    const QString block = CodeMemory::contextBlock(project(), *m_store);
    // The letter takes one byte and each accent two, so 499,999 accents end at byte 999,999. Byte
    // 1,000,000 is half of the next accent and is dropped. The result is still a single character,
    // far below the limit of 20,000, so the block ends because of the byte bound and has to say
    // so.
    const QString kept = u"e"_s + accent.repeated(499'999);
    EXPECT_EQ(block, u"<memory file=\"VANTRY.md\">\n"_s + kept
                         + u"\n[Only the first 1 MB of this file was read.]\n</memory>"_s);

    // A multi-byte character cut by the bound is left out, never read as an error.
    put(CodeMemory::projectURL(project()), QByteArray(999'999, ' ') + u"ü"_s.toUtf8() + QByteArray(10, 'x'));
    // The spaces and the first byte of the "ü" fill the million bytes. If the half character
    // counted as bad UTF-8, the whole file would be left out and the block would be empty.
    EXPECT_TRUE(CodeMemory::contextBlock(project(), *m_store).startsWith(u"<memory file=\"VANTRY.md\">\n   "_s));
}

TEST_F(CodeMemoryTest, AProjectFileThatIsALinkIsNotRead)
{
    put(m_dir.filePath(u"secret.txt"_s), "private key");
    // A project file could point at anything on the disk, so neither reading nor appending follows
    // the link, and the file it leads to must stay as it was. A linked global file is treated
    // differently, as a later test shows.
    ASSERT_TRUE(QFile::link(m_dir.filePath(u"secret.txt"_s), CodeMemory::projectURL(project())));
    EXPECT_TRUE(CodeMemory::files(project(), *m_store).isEmpty());
    EXPECT_THROW(CodeMemory::append(u"note"_s, CodeMemory::projectURL(project()), *m_store), FileError);
    EXPECT_EQ(read(m_dir.filePath(u"secret.txt"_s)), "private key");
}

TEST_F(CodeMemoryTest, Append)
{
    const QString file = CodeMemory::projectURL(project());
    // The last line has no newline, so the append has to add one before its own bullet. The note
    // is trimmed and ends with a newline.
    put(file, "# Notes\n- first");
    CodeMemory::append(u"  second note \n"_s, file, *m_store);
    EXPECT_EQ(read(file), "# Notes\n- first\n- second note\n");

    CodeMemory::append(u" \n\t "_s, file, *m_store);
    EXPECT_EQ(read(file), "# Notes\n- first\n- second note\n") << "an empty note changes nothing";

    // Neither the file nor its two parent folders exist, so the append makes all three and starts
    // the file with the heading.
    const QString fresh = m_dir.filePath(u"new/deeper/VANTRY.md"_s);
    CodeMemory::append(u"remember this"_s, fresh, *m_store);
    EXPECT_EQ(read(fresh), "# Notes for Vantry\n\n- remember this\n");
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(m_dir.filePath(u"new/deeper"_s)).constData(), &info), 0);
    // Each folder made on the way is open to its owner alone, not just the innermost one. The mask
    // keeps the permission bits and drops the file type.
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    ASSERT_EQ(::stat(QFile::encodeName(m_dir.filePath(u"new"_s)).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
}

TEST_F(CodeMemoryTest, AppendingToAFileThatIsNotTextKeepsIt)
{
    const QString file = CodeMemory::projectURL(project());
    // The bytes 0xFF and 0xFE cannot occur in UTF-8. The append has to fail before it writes, so
    // that text it cannot decode is not lost.
    put(file, "old notes in \xff\xfe latin");
    EXPECT_THROW(CodeMemory::append(u"note"_s, file, *m_store), FileError);
    EXPECT_EQ(read(file), "old notes in \xff\xfe latin");
}

TEST_F(CodeMemoryTest, AppendingToALinkedGlobalFileWritesWhereItLeads)
{
    grantTerminalHome();
    const QString dotfiles = m_dir.filePath(u"dotfiles/VANTRY.md"_s);
    put(dotfiles, "# Mine\n");
    // The global notes may be a link into a folder of the user's own, such as one for dotfiles, so
    // here the link is followed.
    ASSERT_TRUE(QFile::link(dotfiles, CodeMemory::globalURL(*m_store)));
    CodeMemory::append(u"shared note"_s, CodeMemory::globalURL(*m_store), *m_store);
    EXPECT_EQ(read(dotfiles), "# Mine\n- shared note\n");
    // The link itself must survive: replacing it with a plain file would cut the notes off from
    // the place where the user keeps them.
    EXPECT_TRUE(QFileInfo(CodeMemory::globalURL(*m_store)).isSymLink());
}

TEST_F(CodeMemoryTest, CreateMakesTheHeadingOnlyWhenNothingIsThere)
{
    const QString file = m_dir.filePath(u"made/VANTRY.md"_s);
    CodeMemory::create(file, *m_store);
    // The heading is followed by a blank line, so that the first note added later starts below it.
    EXPECT_EQ(read(file), "# Notes for Vantry\n\n");

    const QString existing = CodeMemory::projectURL(project());
    // The stray byte shows that an existing file is left alone whatever it holds: creating neither
    // fails on it nor rewrites it.
    put(existing, "kept \xff as is");
    CodeMemory::create(existing, *m_store);
    EXPECT_EQ(read(existing), "kept \xff as is");
}
} // namespace
