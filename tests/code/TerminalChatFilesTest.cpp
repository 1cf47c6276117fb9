/*
 * Checks how terminal chats are listed, read, written and removed as one JSON file per
 * conversation. Each test gets its own temporary folder; files are put there as raw bytes, from
 * fixtures or through TerminalChatFiles, and the outcome is then read back from disk without going
 * through the code under test. Besides the content, the tests pin down what other users of the
 * same folder rely on: private modes, foreign keys that survive a write, symbolic links left
 * untouched and no stray temporary files.
 */
#include "code/TerminalChatFiles.h"
#include "core/Errors.h"
#include "core/Uuid.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {
const auto fixtureFolder = u"code/fixtures/terminal-chats/"_s;

// Uses lstat, so a symbolic link would report its own mode and not that of its target. The mask
// keeps the permission bits together with setuid, setgid and sticky, and drops the file type.
mode_t modeOf(const QString &path)
{
    struct stat info {};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
    return info.st_mode & 07777;
}

class TerminalChatFilesTest : public ::testing::Test
{
protected:
    // The folder is only named here, not created, so a test can begin without one and see what
    // happens.
    [[nodiscard]] QString folder() const { return m_dir.filePath(u"conversations"_s); }
    [[nodiscard]] QString path(const QString &name) const { return folder() + u'/' + name; }

    // Writes the bytes as they are, which lets a test place content that TerminalChatFiles would
    // never produce, such as text that is not JSON.
    void put(const QString &name, const QByteArray &content) const
    {
        QDir().mkpath(folder());
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    void putFixture(const char *fixture, const QString &name) const
    {
        put(name, testsupport::testData(fixtureFolder + QLatin1String(fixture)));
    }
    // Parses the file directly, so keys that TerminalChat doesn't know are still visible to the
    // test. Content that isn't a JSON object comes back as an empty object.
    [[nodiscard]] QJsonObject onDisk(const QUuid &id) const
    {
        QFile file(path(TerminalChatFiles::fileName(id)));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return QJsonDocument::fromJson(file.readAll()).object();
    }

    // Created and updated get the same time, and the id is new on every call. With turns set to 0
    // the result is an empty conversation, which write treats differently.
    static TerminalChat chat(const QString &title, const char *updated, int turns = 1)
    {
        TerminalChat chat;
        chat.id = QUuid::createUuid();
        chat.title = title;
        chat.created = QDateTime::fromString(QLatin1String(updated), Qt::ISODate);
        chat.updated = chat.created;
        for (int i = 0; i < turns; ++i)
            chat.turns.append({u"user"_s, u"hello"_s, std::nullopt, chat.created, std::nullopt});
        return chat;
    }

    QTemporaryDir m_dir;
};

TEST_F(TerminalChatFilesTest, ListsReadableFilesNewestFirstAndSkipsTheRest)
{
    EXPECT_TRUE(TerminalChatFiles::list(folder()).isEmpty()) << "no folder, no chats";

    for (const char *name : {"only-id.json", "bad-turn.json", "turns-object.json", "not-json.json", "full.json"})
        putFixture(name, QLatin1String(name));
    // Named by a lower-case id; and a second file holding the same id as full.json.
    putFixture("full.json", u"a1b2c3d4-e5f6-4a7b-8c9d-0e1f2a3b4c5d.json"_s);
    // Five copies of full.json end up in the folder and four are expected in the list, so files
    // that share an id are not merged into one entry.
    putFixture("full.json", u"copy.json"_s);
    putFixture("full.json", u"ignored.JSON"_s);
    putFixture("full.json", u".hidden.json"_s);

    const QList<TerminalChat> chats = TerminalChatFiles::list(folder());
    QStringList titles;
    for (const TerminalChat &c : chats)
        titles.append(uuidText(c.id).left(8));
    // only-id.json is dated now, so it comes first; the four copies of full.json follow.
    EXPECT_EQ(titles, (QStringList{u"6F1B2C3D"_s, u"A1B2C3D4"_s, u"A1B2C3D4"_s, u"A1B2C3D4"_s, u"A1B2C3D4"_s}));

    // The id is in a file with a lower-case name only by way of the copy above; the content has
    // been listed, yet a lookup by id finds nothing because it goes by the name and not by what
    // the files hold.
    const QUuid lowerCaseNamed(u"A1B2C3D4-E5F6-4A7B-8C9D-0E1F2A3B4C5D"_s);
    EXPECT_FALSE(TerminalChatFiles::read(lowerCaseNamed, folder())) << "lookups build the upper-case name";
}

TEST_F(TerminalChatFilesTest, ListingKeepsTheFolderOrderForEqualDates)
{
    const TerminalChat older = chat(u"older"_s, "2026-03-01T09:00:00Z");
    TerminalChat a = chat(u"a"_s, "2026-03-02T09:00:00Z");
    // Copying a gives b the same updated time, so the date can't decide between the two and only a
    // stable sort keeps their order.
    TerminalChat b = a;
    b.id = QUuid::createUuid();
    b.title = u"b"_s;
    for (const TerminalChat &c : {older, a, b})
        TerminalChatFiles::write(c, folder(), false);
    const QList<TerminalChat> chats = TerminalChatFiles::list(folder());
    ASSERT_EQ(chats.size(), 3);
    EXPECT_EQ(chats[2].title, u"older"_s);
    // The folder's own order decides between a and b.
    QStringList folderOrder;
    // Reads the unsorted folder order at run time, since the file system decides it and a fixed
    // expectation would fail on some machines. The older chat maps to a null string and is removed
    // below, leaving a and b.
    for (const QString &name : QDir(folder()).entryList({u"*.json"_s}, QDir::Files, QDir::Unsorted))
        folderOrder.append(name == TerminalChatFiles::fileName(a.id) ? u"a"_s : name == TerminalChatFiles::fileName(b.id) ? u"b"_s : QString());
    folderOrder.removeAll(QString());
    EXPECT_EQ((QStringList{chats[0].title, chats[1].title}), folderOrder);
}

TEST_F(TerminalChatFilesTest, NewFilesAndFoldersAreOwnerOnly)
{
    const TerminalChat c = chat(u"x"_s, "2026-03-01T09:00:00Z");
    // Neither .vantry nor the folder above it exists yet, so write has to create several levels at
    // once.
    const QString nested = m_dir.filePath(u"home/.vantry/conversations"_s);
    TerminalChatFiles::write(c, nested, false);
    EXPECT_EQ(modeOf(nested), 0700u);
    EXPECT_EQ(modeOf(m_dir.filePath(u"home/.vantry"_s)), 0700u) << "missing parents too";
    EXPECT_EQ(modeOf(nested + u'/' + TerminalChatFiles::fileName(c.id)), 0600u);

    // An existing folder keeps its mode; an existing file is made private again.
    QDir().mkpath(folder());
    // Owner rwx plus group r-x is 0750, which differs from the 0700 of a new folder, so a write
    // that reset the mode would be noticed.
    QFile::setPermissions(folder(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                        | QFileDevice::ReadGroup | QFileDevice::ExeGroup);
    // The file has to exist with the wider mode 0644 before the write; otherwise the 0600 below
    // would only prove the mode of a new file again.
    put(TerminalChatFiles::fileName(c.id), "{}");
    ::chmod(QFile::encodeName(path(TerminalChatFiles::fileName(c.id))).constData(), 0644);
    TerminalChatFiles::write(c, folder(), false);
    EXPECT_EQ(modeOf(folder()), 0750u);
    EXPECT_EQ(modeOf(path(TerminalChatFiles::fileName(c.id))), 0600u);
    // Hidden files are included because a temporary file could have a name that starts with a dot.
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files | QDir::Hidden).size(), 1) << "no temporary file left";
}

TEST_F(TerminalChatFilesTest, EmptyConversationsAreWrittenOnlyWhenAsked)
{
    const TerminalChat empty = chat(u"x"_s, "2026-03-01T09:00:00Z", 0);
    TerminalChatFiles::write(empty, folder(), false);
    EXPECT_FALSE(QFileInfo::exists(folder())) << "nothing made at all";
    // The last argument is what allows a conversation without turns to be written. The file then
    // holds an empty turns array rather than lacking the key.
    TerminalChatFiles::write(empty, folder(), true);
    EXPECT_EQ(onDisk(empty.id).value(u"turns"_s), QJsonValue(QJsonArray()));
}

TEST_F(TerminalChatFilesTest, WritingMergesWithTheFileOnDisk)
{
    TerminalChat c = chat(u"mine"_s, "2026-03-01T09:00:00Z");
    const QUuid parent = QUuid::createUuid();
    // Starts from our own JSON so that the two versions differ only in the keys set below: one
    // unknown to us, one we leave unset and two that both sides have.
    QJsonObject theirs = c.toJson();
    theirs.insert(u"pinned"_s, true);
    theirs.insert(u"parentID"_s, uuidText(parent));
    theirs.insert(u"title"_s, u"theirs"_s);
    // The old turn carries an extra tokens key. Turns are not merged one by one, so after the
    // write both this turn and its key are gone and only our "hello" turn remains.
    theirs.insert(u"turns"_s, QJsonArray{QJsonObject{{u"role"_s, u"user"_s}, {u"content"_s, u"old"_s},
                                                     {u"date"_s, u"2026-03-01T08:00:00Z"_s}, {u"tokens"_s, 3}}});
    put(TerminalChatFiles::fileName(c.id), QJsonDocument(theirs).toJson());

    TerminalChatFiles::write(c, folder(), false);
    const QJsonObject merged = onDisk(c.id);
    EXPECT_EQ(merged.value(u"pinned"_s), QJsonValue(true)) << "their own key stays";
    EXPECT_EQ(merged.value(u"parentID"_s).toString(), uuidText(parent)) << "an unset parent keeps theirs";
    EXPECT_EQ(merged.value(u"title"_s).toString(), u"mine"_s);
    EXPECT_EQ(merged.value(u"turns"_s).toArray(), c.toJson().value(u"turns"_s).toArray()) << "turns replaced whole";

    // There is nothing to merge with here, so the result must equal our JSON exactly, without the
    // pinned key from before.
    put(TerminalChatFiles::fileName(c.id), "not json at all");
    TerminalChatFiles::write(c, folder(), false);
    EXPECT_EQ(onDisk(c.id), c.toJson()) << "a file that is not JSON is replaced";
}

TEST_F(TerminalChatFilesTest, ALinkInTheFilesPlaceIsRefusedAndLeftAlone)
{
    const TerminalChat c = chat(u"x"_s, "2026-03-01T09:00:00Z");
    const QString elsewhere = m_dir.filePath(u"elsewhere.json"_s);
    QFile outside(elsewhere);
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    // The target holds a valid chat with the right id, so a read that followed the link would
    // succeed and the refusal can't be put down to bad content.
    outside.write(QJsonDocument(c.toJson()).toJson());
    outside.close();
    QDir().mkpath(folder());
    ASSERT_TRUE(QFile::link(elsewhere, path(TerminalChatFiles::fileName(c.id))));

    EXPECT_FALSE(TerminalChatFiles::read(c.id, folder())) << "not read through the link";
    EXPECT_THROW(TerminalChatFiles::write(c, folder(), false), FileError);
    // A write that renames a new file into place would replace the link, so its survival shows
    // that the refusal came first.
    EXPECT_TRUE(QFileInfo(path(TerminalChatFiles::fileName(c.id))).isSymLink());
    // The one entry is the link itself; a refused write leaves no temporary file either.
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 1);
}

TEST_F(TerminalChatFilesTest, RemoveFailsWhenTheFileIsGone)
{
    const TerminalChat c = chat(u"x"_s, "2026-03-01T09:00:00Z");
    TerminalChatFiles::write(c, folder(), false);
    TerminalChatFiles::remove(c.id, folder());
    EXPECT_FALSE(QFileInfo::exists(path(TerminalChatFiles::fileName(c.id))));
    // A second removal is an error and not a silent success, which lets the caller tell that
    // nothing was deleted.
    EXPECT_THROW(TerminalChatFiles::remove(c.id, folder()), FileError);
}
} // namespace
