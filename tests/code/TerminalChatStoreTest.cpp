/*
 * Checks the store that keeps a list of terminal chats in step with a folder another program also
 * writes to. Changes reach it in two ways: through its own save, append and remove calls, and
 * through the folder watch, which leads to a new listing and the refreshed and entriesChanged
 * signals. The list is therefore a snapshot that can lag behind the disk, while reading a chat or
 * appending to it goes to the file. The later tests run the store confined, where it has no folder
 * until the user picks one and the choice is remembered in the defaults.
 */
#include "code/TerminalChatError.h"
#include "code/TerminalChatFiles.h"
#include "code/TerminalChatStore.h"
#include "code/TranscriptMarkdown.h"
#include "core/Uuid.h"
#include "platform/UserDefaults.h"
#include "ScopedEnv.h"
#include "support/Await.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <optional>

using namespace Qt::StringLiterals;
using testsupport::waitUntil;

namespace {
// Gives each test a home folder, environment and defaults file of its own, so the store never
// touches the real chats of whoever runs the tests.
class TerminalChatStoreTest : public ::testing::Test
{
protected:
    // VANTRY_HOME points into the temporary folder, and the two sandbox variables get no value, so
    // the store behaves as unconfined even if the tests themselves are run inside a sandbox. All
    // of this must be in place before a store is made.
    TerminalChatStoreTest()
        : m_home("VANTRY_HOME", QFile::encodeName(m_dir.filePath(u".vantry"_s)))
        , m_flatpak("FLATPAK_ID", std::nullopt)
        , m_snap("SNAP", std::nullopt)
        , m_defaults(m_dir.filePath(u"defaults.ini"_s))
    {
    }

    [[nodiscard]] QString folder() const { return m_dir.filePath(u".vantry/conversations"_s); }
    [[nodiscard]] QString fileOf(const QUuid &id) const { return folder() + u'/' + TerminalChatFiles::fileName(id); }

    // The store is returned only after a complete listing, so a test can check entries at once.
    // Each call makes a separate store on the same defaults, which is how tests imitate a restart.
    std::unique_ptr<TerminalChatStore> makeStore()
    {
        auto store = std::make_unique<TerminalChatStore>(m_defaults);
        awaitListing(*store);
        return store;
    }
    static void awaitListing(TerminalChatStore &store)
    {
        // A confined store without a granted folder has nothing to list, and waiting for the
        // signal would only run into the timeout.
        if (store.conversationsFolder().isEmpty())
            return;
        // The first listing may be over before anyone could listen: list again.
        QSignalSpy listed(&store, &TerminalChatStore::refreshed);
        store.refresh();
        // The count is tested first because the signal may already have come during refresh, and
        // wait returns only for a further one. The limit is ten seconds.
        EXPECT_TRUE(listed.count() > 0 || listed.wait(10'000));
    }

    // The title doubles as the text of the only turn, and both dates are equal, so the updated
    // argument alone decides the place in the list.
    static TerminalChat chat(const QString &title, const char *updated)
    {
        TerminalChat chat;
        chat.id = QUuid::createUuid();
        chat.title = title;
        chat.created = QDateTime::fromString(QLatin1String(updated), Qt::ISODate);
        chat.updated = chat.created;
        chat.turns.append({u"user"_s, title, std::nullopt, chat.created, std::nullopt});
        return chat;
    }
    // Writes the file the way the terminal app does: a new file renamed over the old one.
    void writeExternally(const QUuid &id, const QJsonObject &object) const
    {
        QDir().mkpath(folder());
        // The temporary file lies in the same folder because rename replaces a file in one step
        // only within a file system. Its name doesn't end in .json, so it can't be mistaken for a
        // chat.
        const QString temporary = folder() + u"/.tmp-"_s + uuidText(id);
        QFile file(temporary);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(object).toJson());
        // Closing writes out the buffered bytes; renaming before that could show the store a
        // half-written file.
        file.close();
        ASSERT_EQ(std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(fileOf(id)).constData()), 0);
    }
    static QStringList titles(const TerminalChatStore &store)
    {
        QStringList titles;
        for (const auto &entry : store.entries())
            titles.append(entry.title);
        return titles;
    }

    // Members are built in the order they are declared, and the initializers of m_home and
    // m_defaults call m_dir, so it has to stay first.
    QTemporaryDir m_dir;
    ScopedEnv m_home;
    ScopedEnv m_flatpak;
    ScopedEnv m_snap;
    UserDefaults m_defaults;
};

TEST_F(TerminalChatStoreTest, ListsNewestFirstAndFollowsTheFolderAppearingLater)
{
    // Neither the home folder nor the conversations folder exists at this point, yet both paths
    // are already known and access is not in question.
    const auto store = makeStore();
    EXPECT_EQ(store->homeFolder(), m_dir.filePath(u".vantry"_s));
    EXPECT_EQ(store->conversationsFolder(), folder());
    EXPECT_FALSE(store->needsAccess());
    EXPECT_TRUE(store->entries().isEmpty()) << "the terminal app never ran";

    // The terminal app runs for the first time: its folder and chats appear, and are seen.
    const TerminalChat older = chat(u"older"_s, "2026-03-01T09:00:00Z");
    const TerminalChat newer = chat(u"newer"_s, "2026-03-02T09:00:00Z");
    // This also creates the missing folders. No refresh is called afterwards, so the entries can
    // arrive only because the store noticed the change by itself.
    writeExternally(older.id, older.toJson());
    writeExternally(newer.id, newer.toJson());
    ASSERT_TRUE(waitUntil([&] { return store->entries().size() == 2; }));
    EXPECT_EQ(titles(*store), (QStringList{u"newer"_s, u"older"_s}));
    // Entries are compared whole, so a listed entry must carry the same values as one built
    // straight from the chat.
    EXPECT_EQ(store->entries().first(), TerminalChatStore::Entry::of(newer));
}

TEST_F(TerminalChatStoreTest, TheWatchSeesAnAtomicReplaceAndSurvivesTheFolderBeingRemade)
{
    TerminalChat c = chat(u"first"_s, "2026-03-01T09:00:00Z");
    writeExternally(c.id, c.toJson());
    const auto store = makeStore();
    ASSERT_EQ(titles(*store), QStringList{u"first"_s});

    c.title = u"renamed in the terminal"_s;
    // The rename puts a new file under the old name, so a watch tied to the old file itself would
    // go blind here.
    writeExternally(c.id, c.toJson());
    EXPECT_TRUE(waitUntil([&] { return titles(*store) == QStringList{u"renamed in the terminal"_s}; }));

    // The folder is removed in two steps, with the list seen empty in between, so the store loses
    // first the watched folder and then its parent.
    ASSERT_TRUE(QDir(folder()).removeRecursively());
    EXPECT_TRUE(waitUntil([&] { return store->entries().isEmpty(); }));
    ASSERT_TRUE(QDir(m_dir.filePath(u".vantry"_s)).removeRecursively()) << "the home folder goes too";

    const TerminalChat again = chat(u"after the reinstall"_s, "2026-03-03T09:00:00Z");
    writeExternally(again.id, again.toJson());
    EXPECT_TRUE(waitUntil([&] { return titles(*store) == QStringList{u"after the reinstall"_s}; }));

    c.title = u"and watched again"_s;
    // Proves that the recreated folder is still watched after the first listing, and not just
    // noticed once when it reappeared.
    writeExternally(c.id, c.toJson());
    EXPECT_TRUE(waitUntil([&] { return store->entries().size() == 2; }));
}

TEST_F(TerminalChatStoreTest, ABurstOfChangesStartsOneListing)
{
    // The folder must be there before the store is made, or its appearance would be one more
    // change to follow.
    QDir().mkpath(folder());
    const auto store = makeStore();
    // The spies are attached after makeStore, so the listings it waited for are not counted.
    QSignalSpy listed(store.get(), &TerminalChatStore::refreshed);
    QSignalSpy changed(store.get(), &TerminalChatStore::entriesChanged);
    // The loop never returns to the event loop, so all twenty writes are done before the store can
    // react. One refreshed and one entriesChanged signal must then cover them all.
    for (int i = 0; i < 20; ++i) {
        const TerminalChat c = chat(u"chat %1"_s.arg(i), "2026-03-01T09:00:00Z");
        writeExternally(c.id, c.toJson());
    }
    ASSERT_TRUE(waitUntil([&] { return store->entries().size() == 20; }));
    EXPECT_EQ(listed.count(), 1);
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(TerminalChatStoreTest, AppendingNamesANewConversationOnce)
{
    const auto store = makeStore();
    TerminalChat fresh = chat(u"x"_s, "2026-03-01T09:00:00Z");
    fresh.title = TerminalChat::defaultTitle();
    fresh.turns.clear();
    // append works on an existing file and throws for a missing one, so the conversation is saved
    // first although it has no turns.
    store->save(fresh, true);

    const auto at = QDateTime::fromString(u"2026-03-01T10:00:00Z"_s, Qt::ISODate);
    const TerminalChat::Turn reply{u"assistant"_s, u"Hi there"_s, u"openai/gpt-5"_s, at, u"r1"_s};
    EXPECT_EQ(store->append({reply}, fresh.id).title, TerminalChat::defaultTitle()) << "a reply alone never names";

    const TerminalChat::Turn question{u"user"_s, u"  Why is the build red?\nDetails follow"_s, std::nullopt, at, u"q1"_s};
    const TerminalChat::Turn answer{u"assistant"_s, u"A missing header."_s, u"openai/gpt-5"_s, at, u"a1"_s};
    // The title comes from the first line of the question, trimmed: "  Why is the build
    // red?\nDetails follow" gives "Why is the build red?". The turns add up to three, the earlier
    // reply and these two.
    const TerminalChat updated = store->append({question, answer}, fresh.id);
    EXPECT_EQ(updated.title, u"Why is the build red?"_s);
    EXPECT_EQ(updated.turns.size(), 3);
    EXPECT_GT(updated.updated, fresh.updated);
    EXPECT_EQ(store->chat(fresh.id), updated) << "what append returns is what the file holds";
    EXPECT_EQ(store->entries().first(), TerminalChatStore::Entry::of(updated));

    const TerminalChat::Turn later{u"user"_s, u"Another question"_s, std::nullopt, at, std::nullopt};
    // The title is no longer the default one, so a later question leaves it alone.
    EXPECT_EQ(store->append({later}, fresh.id).title, u"Why is the build red?"_s);

    TerminalChat named = chat(u"x"_s, "2026-03-01T09:00:00Z");
    named.title = TerminalChat::defaultTitle();
    // The title is still the default text, so only this flag tells that the user chose it and that
    // append must not derive another.
    named.namedByUser = true;
    store->save(named, false);
    EXPECT_EQ(store->append({question}, named.id).title, TerminalChat::defaultTitle()) << "the user's name stays";
}

TEST_F(TerminalChatStoreTest, AnExternalWriteBetweenReadAndSaveIsMergedNotOverwritten)
{
    const auto store = makeStore();
    const TerminalChat c = chat(u"shared"_s, "2026-03-01T09:00:00Z");
    store->save(c, false);
    // Read before the terminal's write below, so this copy knows neither the second turn nor the
    // tokenBudget key.
    const TerminalChat ours = *store->chat(c.id);

    // Meanwhile the terminal app adds a turn and a key of its own.
    QJsonObject theirs = c.toJson();
    QJsonArray turns = theirs.value(u"turns"_s).toArray();
    turns.append(TerminalChat::Turn{u"user"_s, u"from the terminal"_s, std::nullopt, c.updated, std::nullopt}.toJson());
    theirs.insert(u"turns"_s, turns);
    theirs.insert(u"tokenBudget"_s, 4096);
    writeExternally(c.id, theirs);

    // Appending reads the file again, so the terminal's turn survives ours.
    const TerminalChat::Turn reply{u"assistant"_s, u"from the app"_s, std::nullopt, c.updated, std::nullopt};
    const TerminalChat appended = store->append({reply}, c.id);
    // One shared turn and one from the terminal are in the file, and ours is added at the end:
    // three, with the terminal's at index 1.
    ASSERT_EQ(appended.turns.size(), 3);
    EXPECT_EQ(appended.turns[1].content, u"from the terminal"_s);

    // Saving a stale copy (a rename) keeps the terminal's own key.
    TerminalChat renamed = ours;
    renamed.title = u"Renamed"_s;
    renamed.namedByUser = true;
    store->save(renamed, false);
    QFile file(fileOf(c.id));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject onDisk = QJsonDocument::fromJson(file.readAll()).object();
    // The stale copy was read before this key was written, so the value 4096 can only have come
    // from the file on disk during the save.
    EXPECT_EQ(onDisk.value(u"tokenBudget"_s).toInt(), 4096);
    EXPECT_EQ(onDisk.value(u"title"_s).toString(), u"Renamed"_s);
}

TEST_F(TerminalChatStoreTest, GoneFiles)
{
    const TerminalChat c = chat(u"soon gone"_s, "2026-03-01T09:00:00Z");
    writeExternally(c.id, c.toJson());
    const auto store = makeStore();
    ASSERT_EQ(store->entries().size(), 1);
    ASSERT_TRUE(QFile::remove(fileOf(c.id)));

    // contains answers from the last listing, while chat below reads the file, so the two disagree
    // until the store lists again.
    EXPECT_TRUE(store->contains(c.id)) << "still listed until the next listing";
    EXPECT_FALSE(store->chat(c.id));
    try {
        // Even an append of no turns must fail, because the file is looked up first.
        store->append({}, c.id);
        ADD_FAILURE() << "appended to a gone file";
    } catch (const TerminalChatError &error) {
        EXPECT_EQ(error.kind(), TerminalChatError::Kind::Missing);
        EXPECT_EQ(error.errorDescription(),
                  u"That terminal chat is no longer in "_s + store->shownFolder() + u'.');
        EXPECT_EQ(store->shownFolder(), TranscriptMarkdown::abbreviatingHome(store->conversationsFolder()));
    }
    EXPECT_THROW(store->remove(c.id), FileError);
    EXPECT_EQ(store->entries().size(), 1) << "a failed delete keeps the entry";

    // An id that was never listed is simply not contained, with no error.
    EXPECT_FALSE(store->contains(QUuid::createUuid()));
    const TerminalChat other = chat(u"other"_s, "2026-03-01T09:00:00Z");
    store->save(other, false);
    // Unlike the removal behind the store's back above, this one drops the entry at once, without
    // waiting for a listing.
    store->remove(other.id);
    EXPECT_FALSE(QFileInfo::exists(fileOf(other.id)));
    EXPECT_FALSE(store->contains(other.id));
}

// Runs the same setup as inside a snap. The base class is built first and gives SNAP no value,
// then this member sets it, so the later setting is the one a store made in the test body sees.
class ConfinedTerminalChatStoreTest : public TerminalChatStoreTest
{
protected:
    ScopedEnv m_confined{"SNAP", QByteArray("/snap/vantry/1")};
};

TEST_F(ConfinedTerminalChatStoreTest, NothingIsReachedBeforeAccessIsGranted)
{
    const auto store = makeStore();
    EXPECT_TRUE(store->needsAccess());
    EXPECT_TRUE(store->homeFolder().isEmpty());
    const TerminalChat c = chat(u"x"_s, "2026-03-01T09:00:00Z");
    EXPECT_FALSE(store->chat(c.id));
    EXPECT_FALSE(store->contains(c.id));
    // Takes any callable, fails when nothing is thrown and checks both the kind and the text. An
    // exception of another type isn't caught here and fails the test on its own.
    const auto expectNoAccess = [](auto operation) {
        try {
            operation();
            ADD_FAILURE() << "no error";
        } catch (const TerminalChatError &error) {
            EXPECT_EQ(error.kind(), TerminalChatError::Kind::NoAccess);
            EXPECT_EQ(error.errorDescription(), u"Vantry Code can't reach the terminal's chats. "
                                                u"Use “Show terminal chats…” in the sidebar first."_s);
        }
    };
    expectNoAccess([&] { store->append({}, c.id); });
    expectNoAccess([&] { store->save(c, true); });
    expectNoAccess([&] { store->remove(c.id); });
    // An empty result stands for a cancelled panel as well as for an accepted folder, so
    // needsAccess is what tells the two apart.
    EXPECT_EQ(store->requestAccess(std::nullopt), std::nullopt) << "a cancelled panel says nothing";
    EXPECT_TRUE(store->needsAccess());
}

TEST_F(ConfinedTerminalChatStoreTest, PickedFolders)
{
    const QString home = m_dir.filePath(u"user"_s);
    QDir().mkpath(home + u"/.vantry/conversations"_s);
    QDir().mkpath(home + u"/elsewhere/conversations"_s);
    QDir().mkpath(home + u"/Documents"_s);
    // Picking the home folder leads to the .vantry inside it, and any other folder is accepted as
    // a home if it holds conversations. When conversations itself is picked, its parent was not
    // granted, so no home folder is reported.
    const struct {
        const char *name;
        QString picked;
        QString homeFolder;
        QString conversations;
    } rows[] = {
        {"the .vantry folder", home + u"/.vantry"_s, home + u"/.vantry"_s, home + u"/.vantry/conversations"_s},
        {"the home folder", home, home + u"/.vantry"_s, home + u"/.vantry/conversations"_s},
        {"a folder holding conversations", home + u"/elsewhere"_s, home + u"/elsewhere"_s,
         home + u"/elsewhere/conversations"_s},
        {"conversations itself", home + u"/elsewhere/conversations"_s, QString(), home + u"/elsewhere/conversations"_s},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // Without this the store would start with the grant saved by the previous row, and a pick
        // that did nothing could pass unnoticed.
        m_defaults.remove(u"terminal_chats_bookmark"_s);
        const auto store = makeStore();
        EXPECT_EQ(store->requestAccess(row.picked), std::nullopt);
        EXPECT_EQ(store->homeFolder(), row.homeFolder);
        EXPECT_EQ(store->conversationsFolder(), row.conversations);
        EXPECT_FALSE(store->needsAccess());
        EXPECT_TRUE(m_defaults.data(u"terminal_chats_bookmark"_s));

        // A second store on the same defaults gets no pick of its own, so its folder must come
        // from the saved bookmark.
        const auto restored = makeStore();
        EXPECT_EQ(restored->conversationsFolder(), row.conversations) << "the grant is kept";
    }

    // Starts from the grant of the last row, which gives the refused pick below something to
    // overwrite by mistake.
    const auto store = makeStore();
    const QString before = store->conversationsFolder();
    EXPECT_EQ(store->requestAccess(home + u"/Documents"_s),
              u"Documents has no terminal chats in it. Choose the .vantry folder in your home folder."_s);
    EXPECT_EQ(store->conversationsFolder(), before) << "a refused folder changes nothing";
}

TEST_F(ConfinedTerminalChatStoreTest, AGrantWhoseFolderIsGoneIsForgotten)
{
    const QString picked = m_dir.filePath(u"user/.vantry"_s);
    // Only .vantry is made, with no conversations folder in it, and picking it is still accepted.
    QDir().mkpath(picked);
    {
        // The store goes out of scope before the folder is deleted, so only the saved bookmark
        // carries the grant on.
        const auto store = makeStore();
        ASSERT_EQ(store->requestAccess(picked), std::nullopt);
    }
    ASSERT_TRUE(QDir(picked).removeRecursively());
    const auto store = makeStore();
    EXPECT_TRUE(store->needsAccess());
    // The bookmark is dropped while the new store starts up, so the next start doesn't try the
    // missing folder again.
    EXPECT_FALSE(m_defaults.contains(u"terminal_chats_bookmark"_s));
}
} // namespace
