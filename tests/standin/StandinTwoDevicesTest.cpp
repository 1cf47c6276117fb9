// Two devices of one account in step through one stand-in: each a sync driver process with its own
// database, defaults and key store, reaching the stand-in through its own relay, which a test cuts
// to take that device offline. Every scenario ends with both stores and the server's copy compared
// turn by turn.
#include "StandinFixture.h"
#include "SyncDriverProcess.h"
#include "TcpRelay.h"

#include "sync/SyncedChat.h"

#include "support/Await.h"

#include <QJsonArray>
#include <QTemporaryFile>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
// Seeding and server lookups below go through this one account, so a chat stored under another
// account would read as missing here.
const QString account = QString::fromLatin1(StandinServer::googleUser);

// Equality covers the id as well as the text, so a turn that was re-created with the same words
// but a new id counts as different. Role and time are not compared.
struct Turn {
    QUuid id;
    QString text;
    bool operator==(const Turn &) const = default;
};

// GoogleTest finds this by argument lookup and prints texts when lists differ. Ids are left out,
// so two lists that print alike can still be unequal.
void PrintTo(const Turn &turn, std::ostream *out)
{
    *out << turn.text.toStdString();
}

// The turns of a chat as a driver dumps it or as the server keeps it ("messages").
QList<Turn> turnsOf(const QJsonObject &chat)
{
    QList<Turn> turns;
    // The key present picks the shape. An empty object, which is what a missing chat gives, falls
    // to "turns" and yields an empty list.
    const bool server = chat.contains(u"messages"_s);
    for (const QJsonValue &value : chat.value(server ? u"messages"_s : u"turns"_s).toArray()) {
        const QJsonObject turn = value.toObject();
        // Parsing the id makes the comparison blind to letter case, so an upper-case id on the
        // server equals the lower-case one a driver dumps. Ids that are not UUIDs would all become
        // the null one and no longer tell turns apart.
        turns.append({QUuid::fromString(turn.value(u"id"_s).toString()), turn.value(u"text"_s).toString()});
    }
    return turns;
}

QStringList textsOf(const QList<Turn> &turns)
{
    QStringList texts;
    for (const Turn &turn : turns)
        texts.append(turn.text);
    return texts;
}

class StandinTwoDevicesTest : public ::testing::Test, public StandinFixture
{
protected:
    // The drivers are separate processes, so the certificate goes to them as a file. The flush
    // matters because they read it while this handle is still open, and the file lasts until the
    // fixture is destroyed. EXPECT is used because ASSERT cannot return from a constructor.
    StandinTwoDevicesTest()
    {
        EXPECT_TRUE(m_certificate.open());
        m_certificate.write(m_server.certificate().toPem());
        m_certificate.flush();
    }

    // The driver gets its relay's address and not the server's, which is what lets a test cut one
    // device while the other stays connected. The clock offset is text such as "-30s"; without one
    // the driver's clock is left alone.
    SyncDriverProcess::Setup setupFor(const TcpRelay &relay, std::optional<QString> clockOffset = std::nullopt)
    {
        return {relay.url(), m_certificate.fileName(), StandinServer::Options{}.googleClientId, std::move(clockOffset)};
    }

    // The server's copy of a chat by its server id; an empty object when it has none.
    QJsonObject serverChat(const QString &syncID) const { return m_server.syncedChats(account).value(syncID); }

    // The chat is the same on both devices and on the server: the same turns in the same order,
    // the same title. Gives the turns.
    QList<Turn> expectInStep(SyncDriverProcess &a, SyncDriverProcess &b, const QString &chat)
    {
        const QJsonObject onA = a.chat(chat);
        const QJsonObject onB = b.chat(chat);
        const QString syncID = onA.value(u"syncID"_s).toString();
        // EXPECT and not ASSERT, since a function that returns a value cannot hold a fatal
        // assertion. With an empty id the lookup below finds nothing and the later comparisons
        // report failures too.
        EXPECT_FALSE(syncID.isEmpty()) << "never synced";
        const QJsonObject onServer = serverChat(syncID);
        EXPECT_FALSE(onServer.value(u"deleted"_s).toBool());
        EXPECT_EQ(turnsOf(onA), turnsOf(onServer));
        EXPECT_EQ(turnsOf(onB), turnsOf(onServer));
        EXPECT_EQ(onA.value(u"title"_s), onServer.value(u"title"_s));
        EXPECT_EQ(onB.value(u"title"_s), onServer.value(u"title"_s));
        // Matching turns would not reveal a chat stored twice, so each driver must also report
        // exactly one row for it.
        for (const QJsonObject &copy : {onA, onB})
            EXPECT_EQ(copy.value(u"rows"_s).toInt(), 1);
        return turnsOf(onServer);
    }

    // Gone from both devices and marked deleted on the server.
    void expectGone(SyncDriverProcess &a, SyncDriverProcess &b, const QString &chat, const QString &syncID)
    {
        EXPECT_TRUE(a.chat(chat).isEmpty());
        EXPECT_TRUE(b.chat(chat).isEmpty());
        // A deletion stays on the server as a marked entry, so an entry that is simply absent
        // fails here. Callers must read the server id before deleting, because afterwards the
        // device's dump is empty.
        EXPECT_TRUE(serverChat(syncID).value(u"deleted"_s).toBool());
    }

    // The server belongs to the fixture base, which is built before these members, so its port is
    // already known here.
    TcpRelay m_relayA{quint16(m_server.baseUrl().port())};
    TcpRelay m_relayB{quint16(m_server.baseUrl().port())};
    QTemporaryFile m_certificate;
};

// Builds a chat last changed 59 seconds ago, so an edit made during the test is newer than the
// seed. Messages get rising times one millisecond apart, and roles alternate from the user: index
// 0 is "user", index 1 "assistant".
SyncedChat seeded(const QString &title, const QStringList &texts)
{
    SyncedChat chat;
    chat.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    chat.title = title;
    chat.source = u"web"_s;
    chat.createdAt = QDateTime::currentMSecsSinceEpoch() - 60'000;
    chat.updatedAt = chat.createdAt + 1000;
    for (qsizetype i = 0; i < texts.size(); ++i) {
        SyncedMessage message;
        message.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        message.role = i % 2 ? u"assistant"_s : u"user"_s;
        message.text = texts[i];
        message.at = chat.createdAt + i;
        chat.messages.append(message);
    }
    return chat;
}

QString localID(const SyncedChat &chat)
{
    // QUuid reads either case and writes lower case, so this turns the seed's upper-case id into
    // the form the drivers are asked with.
    return QUuid::fromString(chat.id).toString(QUuid::WithoutBraces);
}
} // namespace

TEST_F(StandinTwoDevicesTest, SeededCreatedEditedRenamedAndDeletedChatsReachTheOtherDeviceWithinTwoRounds)
{
    const SyncedChat fromServer = seeded(u"From the web"_s, {u"Hello"_s, u"Hi there"_s});
    m_server.seedSyncedChat(account, fromServer.toJson());
    SyncDriverProcess a(setupFor(m_relayA));
    SyncDriverProcess b(setupFor(m_relayB));
    ASSERT_TRUE(a.isReady() && b.isReady());

    const QString trip = a.newChat(u"Trip"_s, {u"Plan a trip"_s});
    const QString recipe = a.newChat(u"Recipe"_s, {u"Soup, please"_s});
    // The order carries the change: A's round puts its chats on the server, then B's single round
    // fetches them. Swapped, B would need another round.
    a.sync();
    b.sync();
    expectInStep(a, b, localID(fromServer));
    EXPECT_EQ(textsOf(expectInStep(a, b, trip)), QStringList{u"Plan a trip"_s});
    EXPECT_EQ(textsOf(expectInStep(a, b, recipe)), QStringList{u"Soup, please"_s});

    a.addTurn(trip, u"Go north"_s);
    a.step({{u"step"_s, u"rename"_s}, {u"chat"_s, recipe}, {u"title"_s, u"Soups"_s}});
    a.sync();
    b.sync();
    EXPECT_EQ(textsOf(expectInStep(a, b, trip)), (QStringList{u"Plan a trip"_s, u"Go north"_s}));
    expectInStep(a, b, recipe);
    // Being in step only proves that the three titles agree, so the new title is checked by value
    // too.
    EXPECT_EQ(b.chat(recipe).value(u"title"_s).toString(), u"Soups"_s);

    const QString recipeOnServer = a.chat(recipe).value(u"syncID"_s).toString();
    a.step({{u"step"_s, u"delete"_s}, {u"chat"_s, recipe}});
    a.sync();
    b.sync();
    expectGone(a, b, recipe, recipeOnServer);
    expectInStep(a, b, trip);
}

TEST_F(StandinTwoDevicesTest, AChatDeletedOnOneGoesFromTheOtherUnlessTheOtherEditedItOfflineAfter)
{
    SyncDriverProcess a(setupFor(m_relayA));
    SyncDriverProcess b(setupFor(m_relayB));
    ASSERT_TRUE(a.isReady() && b.isReady());
    const QString gone = a.newChat(u"Gone"_s, {u"drop me"_s});
    const QString kept = a.newChat(u"Kept"_s, {u"keep me"_s});
    a.sync();
    b.sync();
    const QString goneOnServer = a.chat(gone).value(u"syncID"_s).toString();

    // With B cut off, A's two deletions reach the server without B learning of them, and the turn
    // B then adds to the kept chat is later than its deletion.
    m_relayB.cut();
    a.step({{u"step"_s, u"delete"_s}, {u"chat"_s, gone}});
    a.step({{u"step"_s, u"delete"_s}, {u"chat"_s, kept}});
    a.sync();
    b.addTurn(kept, u"B still wants it"_s);
    b.sync();
    ASSERT_TRUE(m_relayB.restore());
    // B goes first so that its later edit revives the kept chat on the server. A, which had
    // deleted that chat, gets it back in its own round.
    b.sync();
    a.sync();

    expectGone(a, b, gone, goneOnServer);
    EXPECT_EQ(textsOf(expectInStep(a, b, kept)), (QStringList{u"keep me"_s, u"B still wants it"_s}));
}

struct OfflineEditsRow {
    const char *name;
    bool bSyncsFirst;
    std::optional<QString> bClockOffset;
};

void PrintTo(const OfflineEditsRow &row, std::ostream *out)
{
    *out << row.name;
}

class StandinOfflineEditsTest : public StandinTwoDevicesTest, public ::testing::WithParamInterface<OfflineEditsRow>
{
};

TEST_P(StandinOfflineEditsTest, EveryTurnOfBothIsOnBothAndOnTheServer)
{
    SyncDriverProcess a(setupFor(m_relayA));
    SyncDriverProcess b(setupFor(m_relayB, GetParam().bClockOffset));
    ASSERT_TRUE(a.isReady() && b.isReady());
    // Confirms that the offset took hold before anything relies on it. Leads are in milliseconds
    // with five seconds of slack: a clock set 30 seconds back should read about -30000, well under
    // -25000.
    if (GetParam().bClockOffset)
        EXPECT_LT(b.clockLead(), -25'000);
    else
        EXPECT_GT(b.clockLead(), -5'000);
    const QString shared = a.newChat(u"Shared"_s, {u"first"_s});
    a.sync();
    b.sync();
    ASSERT_EQ(textsOf(turnsOf(b.chat(shared))), QStringList{u"first"_s});

    // Both devices are cut before either adds a turn, so the two sets of edits start from the same
    // one-turn chat and neither device sees the other's.
    m_relayA.cut();
    m_relayB.cut();
    a.addTurn(shared, u"from A"_s);
    b.addTurn(shared, u"from B"_s);
    a.addTurn(shared, u"more from A"_s);
    a.sync();
    b.sync();
    ASSERT_TRUE(m_relayA.restore() && m_relayB.restore());
    SyncDriverProcess &first = GetParam().bSyncsFirst ? b : a;
    SyncDriverProcess &second = GetParam().bSyncsFirst ? a : b;
    // Three rounds are needed: the first device sends its turns, the second joins them with its
    // own and sends the result, and the first then fetches what the second added.
    first.sync();
    second.sync();
    first.sync();

    const QStringList texts = textsOf(expectInStep(a, b, shared));
    // One shared turn, two from A and one from B make four. The count catches duplicates, and the
    // loop after it catches losses.
    EXPECT_EQ(texts.size(), 4) << texts.join(u" | "_s).toStdString();
    for (const QString &text : {u"first"_s, u"from A"_s, u"more from A"_s, u"from B"_s})
        EXPECT_TRUE(texts.contains(text)) << text.toStdString();
    // A's own turns must keep their order. Where B's turn falls among them is left open, as the
    // sync order and clocks differ between rows.
    EXPECT_LT(texts.indexOf(u"from A"_s), texts.indexOf(u"more from A"_s));
}

// Each order of syncing is paired with a true and a slow clock on B. The names become test name
// suffixes, so they must be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Orders, StandinOfflineEditsTest,
                         ::testing::Values(OfflineEditsRow{"AFirst", false, std::nullopt},
                                           OfflineEditsRow{"BFirst", true, std::nullopt},
                                           OfflineEditsRow{"AFirstWithBsClockBehind", false, u"-30s"_s},
                                           OfflineEditsRow{"BFirstWithBsClockBehind", true, u"-30s"_s}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(StandinTwoDevicesTest, ARelayCutMidPageIsResumedByTheNextRoundWithoutDuplicates)
{
    // Six chats at two a page make three listing pages, so the cut in the middle of page two
    // leaves work both on that page and after it.
    m_server.setSyncPageSize(2);
    QList<SyncedChat> chats;
    for (int i = 1; i <= 6; ++i) {
        chats.append(seeded(u"Chat "_s + QString::number(i), {u"question "_s + QString::number(i), u"answer"_s}));
        m_server.seedSyncedChat(account, chats.last().toJson());
    }
    SyncDriverProcess a(setupFor(m_relayA));
    SyncDriverProcess b(setupFor(m_relayB));
    ASSERT_TRUE(a.isReady() && b.isReady());
    a.sync();

    // B loses its network as the stand-in takes the request for the second chat of page two.
    int downloads = 0;
    // The trailing slash keeps "/chats" listings out of the count. Page one takes downloads 1 and
    // 2, so number 4 is the second chat of page two. A has already synced, so these downloads are
    // B's.
    const auto cutting = QObject::connect(&m_server, &StandinServer::requestReceived, &m_server, [&] {
        const auto &request = m_server.requests().last();
        if (request.method == "GET" && request.path.startsWith(u"/chats/"_s) && ++downloads == 4)
            m_relayB.cut();
    });
    b.sync();
    // The handler refers to a local counter and would cut the relay's traffic by count, so it goes
    // before the resuming round starts.
    QObject::disconnect(cutting);
    EXPECT_EQ(downloads, 4);
    // Downloads 1 to 3 were stored. The fourth was requested, but its answer was lost with the
    // connection.
    EXPECT_EQ(b.chats().size(), 3);

    ASSERT_TRUE(m_relayB.restore());
    b.sync();
    ASSERT_EQ(b.chats().size(), 6);
    for (const SyncedChat &chat : std::as_const(chats)) {
        SCOPED_TRACE(chat.title.toStdString());
        expectInStep(a, b, localID(chat));
    }
}

TEST_F(StandinTwoDevicesTest, AChatBusyOnBWhileAChangesItIsFetchedOnceItIsFree)
{
    SyncDriverProcess a(setupFor(m_relayA));
    SyncDriverProcess b(setupFor(m_relayB));
    ASSERT_TRUE(a.isReady() && b.isReady());
    const QString chat = a.newChat(u"Busy"_s, {u"question"_s});
    a.sync();
    b.sync();

    b.step({{u"step"_s, u"busy"_s}, {u"chat"_s, chat}, {u"busy"_s, true}});
    a.addTurn(chat, u"changed on A"_s);
    a.sync();
    b.sync();
    // The round ran with a newer copy on the server, yet the busy chat is unchanged.
    EXPECT_EQ(textsOf(turnsOf(b.chat(chat))), QStringList{u"question"_s});

    b.step({{u"step"_s, u"busy"_s}, {u"chat"_s, chat}, {u"busy"_s, false}});
    // A has changed nothing since, so this passes only if B's earlier round did not count the
    // skipped chat as dealt with.
    b.sync();
    EXPECT_EQ(textsOf(expectInStep(a, b, chat)), (QStringList{u"question"_s, u"changed on A"_s}));
}

TEST_F(StandinTwoDevicesTest, AChatPastTheCapsKeepsItsOldestTurnsOnItsOwnDevice)
{
    SyncDriverProcess a(setupFor(m_relayA));
    SyncDriverProcess b(setupFor(m_relayB));
    ASSERT_TRUE(a.isReady() && b.isReady());
    // Five turns more than the server keeps of one chat.
    const QString chat =
        a.step({{u"step"_s, u"new"_s}, {u"title"_s, u"Long"_s}, {u"count"_s, 2005}}).value(u"chat"_s).toString();
    a.sync();
    b.sync();
    a.addTurn(chat, u"one more"_s);
    a.sync();
    b.sync();
    // This round meets a server copy shorter than A's own chat, and must not trim A's to match.
    a.sync();

    const QList<Turn> onA = turnsOf(a.chat(chat));
    const QList<Turn> onB = turnsOf(b.chat(chat));
    const QList<Turn> onServer = turnsOf(serverChat(a.chat(chat).value(u"syncID"_s).toString()));
    ASSERT_EQ(onServer.size(), 2000);
    // A has "turn 1" to "turn 2005" plus "one more", 2006 in all. Keeping the last 2000 drops six,
    // so the server's copy starts at "turn 7".
    EXPECT_EQ(onServer.first().text, u"turn 7"_s);
    EXPECT_EQ(onServer.last().text, u"one more"_s);
    EXPECT_EQ(onB, onServer);
    ASSERT_EQ(onA.size(), 2006);
    // Past its six oldest turns, A's chat must equal the server's copy, ids included.
    EXPECT_EQ(onA.mid(6), onServer);
    EXPECT_EQ(textsOf(onA.first(6)), (QStringList{u"turn 1"_s, u"turn 2"_s, u"turn 3"_s, u"turn 4"_s, u"turn 5"_s,
                                                  u"turn 6"_s}));
}

TEST_F(StandinTwoDevicesTest, ANewChatDeletedWhileItsFirstUploadIsHeldComesBackNowhere)
{
    SyncDriverProcess a(setupFor(m_relayA));
    SyncDriverProcess b(setupFor(m_relayB));
    ASSERT_TRUE(a.isReady() && b.isReady());
    const QString kept = a.newChat(u"Kept"_s, {u"stays"_s});
    a.sync();
    b.sync();
    const QString gone = a.newChat(u"Gone"_s, {u"delete me while I go up"_s});

    // The stand-in takes A's upload; its answer waits in A's relay.
    bool held = false;
    const auto holding = QObject::connect(&m_server, &StandinServer::requestReceived, &m_server, [&] {
        const auto &request = m_server.requests().last();
        // The flag limits the hold to the first upload, and also tells the test below that the
        // server has taken it.
        if (!held && request.method == "PUT") {
            held = true;
            m_relayA.hold();
        }
    });
    // The step must not wait for the round to end, because the round cannot end while its answer
    // is held.
    a.step({{u"step"_s, u"sync"_s}, {u"wait"_s, false}});
    ASSERT_TRUE(testsupport::waitUntil([&] { return held; }));
    QObject::disconnect(holding);
    // A has not had the answer, so the server id is taken from the upload's path: "/chats/" is
    // seven characters. This relies on the upload still being the last request logged.
    const QString goneOnServer = m_server.requests().last().path.mid(7);
    ASSERT_FALSE(serverChat(goneOnServer).isEmpty());
    a.step({{u"step"_s, u"delete"_s}, {u"chat"_s, gone}});
    // B sees the server's copy meanwhile.
    b.sync();
    // Makes sure B really holds a copy, so that its absence at the end shows the deletion arrived.
    ASSERT_FALSE(b.chat(gone).isEmpty());
    m_relayA.release();

    // The second pair of rounds gives a chat that was wrongly kept anywhere the chance to come
    // back before the check.
    a.sync();
    b.sync();
    a.sync();
    b.sync();
    expectGone(a, b, gone, goneOnServer);
    expectInStep(a, b, kept);
}

TEST_F(StandinTwoDevicesTest, ACodeChatNeverLeavesItsDevice)
{
    SyncDriverProcess a(setupFor(m_relayA));
    SyncDriverProcess b(setupFor(m_relayB));
    ASSERT_TRUE(a.isReady() && b.isReady());
    const QString code = a.newChat(u"Refactor"_s, {u"/review"_s}, u"code"_s);
    const QString chat = a.newChat(u"Plain"_s, {u"hello"_s});
    a.sync();
    b.sync();

    expectInStep(a, b, chat);
    EXPECT_FALSE(a.chat(code).isEmpty());
    // The driver has to write this key as null. A missing key reads as undefined, for which
    // isNull() is false.
    EXPECT_TRUE(a.chat(code).value(u"syncID"_s).isNull());
    EXPECT_TRUE(b.chat(code).isEmpty());
    // The count also catches a code chat uploaded under some other id.
    EXPECT_EQ(m_server.syncedChats(account).size(), 1);
}

struct KilledDeleteRow {
    const char *name;
    // Where the deletion is when the process is killed ("stopAt" of the driver's delete step).
    const char *stopAt;
    // Whether the store's deletion had landed by then.
    bool deletedHere;
};

void PrintTo(const KilledDeleteRow &row, std::ostream *out)
{
    *out << row.name;
}

class StandinKilledDeleteTest : public StandinTwoDevicesTest, public ::testing::WithParamInterface<KilledDeleteRow>
{
};

TEST_P(StandinKilledDeleteTest, TheChatIsGoneFromTheDeviceTheServerAndANewDeviceAfterTheNextRound)
{
    SyncDriverProcess a(setupFor(m_relayA));
    ASSERT_TRUE(a.isReady());
    const QString doomed = a.newChat(u"Doomed"_s, {u"delete me"_s});
    const QString kept = a.newChat(u"Kept"_s, {u"keep me"_s});
    // Both chats must be on the server before the kill, or there would be no copy there to bring
    // the deleted one back.
    a.sync();
    const QString doomedOnServer = a.chat(doomed).value(u"syncID"_s).toString();
    ASSERT_FALSE(serverChat(doomedOnServer).isEmpty());

    ASSERT_TRUE(a.stepUntilKilled(
        {{u"step"_s, u"delete"_s}, {u"chat"_s, doomed}, {u"stopAt"_s, QString::fromLatin1(GetParam().stopAt)}}));
    ASSERT_TRUE(a.restart());
    // Shows that the kill landed where the row says: still present after the restart for
    // "deleting", gone for "deleted".
    EXPECT_EQ(a.chat(doomed).isEmpty(), GetParam().deletedHere);
    EXPECT_FALSE(a.chat(kept).isEmpty());

    // B starts only now, with an empty store, so its first listing already carries whatever the
    // interrupted deletion left on the server. A syncs first in the loop, which lets its recorded
    // delete go up before B looks.
    SyncDriverProcess b(setupFor(m_relayB));
    ASSERT_TRUE(b.isReady());
    // Each listing is applied twice: the second round must change nothing.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        a.sync();
        b.sync();
        expectGone(a, b, doomed, doomedOnServer);
        EXPECT_EQ(textsOf(expectInStep(a, b, kept)), QStringList{u"keep me"_s});
    }
}

INSTANTIATE_TEST_SUITE_P(KilledAt, StandinKilledDeleteTest,
                         // Killed before the store deletes, the chat is back on the device until
                         // the delete it recorded goes up; then the server's deletion takes it.
                         ::testing::Values(KilledDeleteRow{"BeforeTheStoreDeletes", "deleting", false},
                                           KilledDeleteRow{"OnceTheStoreDeleted", "deleted", true}),
                         [](const auto &info) { return std::string(info.param.name); });
