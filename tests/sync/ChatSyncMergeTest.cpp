/*
 * Runs `ChatSyncFormat::merge` over a table of cases, each giving a local list of turns, the
 * server's message ids, what was never sent, and the expected result. Small builders make the
 * turns, and `written` flattens the merged list into short strings, so one comparison checks
 * order, matches and dropped turns at once. The test body then compares the server messages
 * themselves, which the short form reduces to ids. A new case needs only a new row with a name of
 * its own.
 */
#include "sync/ChatSyncFormat.h"

#include <gtest/gtest.h>

#include <ostream>

using namespace Qt::StringLiterals;

namespace {
// Local turns by kind; every one was made at time 10 unless its name says later (time 100).
LocalTurn user(const QString &key, qint64 at = 10)
{
    // The text is never blank, because a blank turn counts as one that was never sent and would
    // stay where a sent one is dropped.
    return LocalTurn{key, u"user"_s, u"text of "_s + key, at, std::nullopt, false, false};
}
LocalTurn assistant(const QString &key, qint64 at = 10)
{
    LocalTurn turn = user(key, at);
    turn.role = u"assistant"_s;
    return turn;
}
LocalTurn note(const QString &key)
{
    LocalTurn turn = user(key);
    // The flag alone keeps such a turn: it has the same time and text as a `user` turn, which goes
    // when the server does not list it.
    turn.isLocalNote = true;
    return turn;
}
LocalTurn picture(const QString &key)
{
    LocalTurn turn = assistant(key);
    // Blank text with media makes a turn that stays without the server: in the first row "P"
    // remains while "A2", equally old, is dropped.
    turn.text = u" "_s;
    turn.hasMedia = true;
    return turn;
}
// A turn that came from the server (or went up to it), as given.
LocalTurn fromServer(LocalTurn turn)
{
    turn.fromServer = true;
    return turn;
}
SyncedMessage server(const QString &id)
{
    // Text and time differ from those of a local turn with the same id, so a merge that handed
    // back the local content would fail the comparison of whole messages.
    return SyncedMessage{id, u"user"_s, u"server text of "_s + id, 5, std::nullopt};
}

// The merged list written short: "U1=" a server message kept on a local row, "+X" a new server
// message, "N1" a local turn that stays.
QStringList written(const QList<MergedTurn> &merged)
{
    QStringList out;
    for (const MergedTurn &entry : merged) {
        if (const auto *remote = std::get_if<RemoteTurn>(&entry)) {
            if (remote->keepsLocal) {
                // A failure here is recorded without stopping, so the order is still compared
                // afterwards.
                EXPECT_EQ(*remote->keepsLocal, remote->message.id);
                out.append(remote->message.id + u'=');
            } else {
                out.append(u'+' + remote->message.id);
            }
        } else {
            out.append(std::get<KeptTurn>(entry).key);
        }
    }
    return out;
}

// One case: `local` is in display order, `remote` holds ids in server order, and `expected` uses
// the notation of `written`.
struct Row {
    const char *name;
    QList<LocalTurn> local;
    QStringList remote;
    // A sync time and the keys of turns left out of it. An unlisted local turn stays if it is
    // later than the time or its key is here: with 50, a turn made at 100 stays and one made at
    // exactly 50 goes.
    ChatSyncFormat::Unsent unsent;
    QStringList expected;
};

// GoogleTest finds this by argument lookup, so it must stay in the namespace of `Row`; failures
// then show the case name rather than raw bytes.
void PrintTo(const Row &row, std::ostream *out)
{
    *out << row.name;
}

// Synced at 50: the turns made at 10 were on the server, those made at 100 never were.
const ChatSyncFormat::Unsent syncedAt50{50, {}};

// Must come after `syncedAt50`, which the rows copy while both are initialised in order of
// definition. In the first row "N1" follows its anchor "A1" and so lands before the new "X", "P"
// follows "U2", and "A2", made at 10 and unlisted, disappears.
const Row rows[] = {
    {"worked example",
     {user(u"U1"_s), assistant(u"A1"_s), note(u"N1"_s), user(u"U2"_s), picture(u"P"_s), assistant(u"A2"_s)},
     {u"U1"_s, u"A1"_s, u"X"_s, u"U2"_s},
     syncedAt50,
     {u"U1="_s, u"A1="_s, u"N1"_s, u"+X"_s, u"U2="_s, u"P"_s}},
    {"worked example, server keeps U1 only",
     {user(u"U1"_s), assistant(u"A1"_s), note(u"N1"_s), user(u"U2"_s), picture(u"P"_s), assistant(u"A2"_s)},
     {u"U1"_s},
     syncedAt50,
     {u"U1="_s, u"N1"_s, u"P"_s}},
    {"no local turns", {}, {u"A"_s, u"B"_s}, syncedAt50, {u"+A"_s, u"+B"_s}},
    {"no server messages", {note(u"N1"_s), user(u"U1"_s), note(u"N2"_s)}, {}, syncedAt50, {u"N1"_s, u"N2"_s}},
    {"leading local turn stays first",
     {note(u"N0"_s), user(u"U1"_s)},
     {u"X"_s, u"U1"_s},
     syncedAt50,
     {u"N0"_s, u"+X"_s, u"U1="_s}},
    {"server order wins",
     {user(u"A"_s), user(u"B"_s), user(u"C"_s)},
     {u"C"_s, u"A"_s, u"B"_s},
     syncedAt50,
     {u"C="_s, u"A="_s, u"B="_s}},
    {"blank user text never travels",
     {user(u"U1"_s), LocalTurn{u"B"_s, u"user"_s, u" \n"_s, 10, std::nullopt, false, false}},
     {},
     syncedAt50,
     {u"B"_s}},
    {"another role never travels",
     {LocalTurn{u"T"_s, u"tool"_s, u"x"_s, 10, std::nullopt, false, false}, user(u"U1"_s)},
     {u"U1"_s},
     syncedAt50,
     {u"T"_s, u"U1="_s}},
    {"id listed twice: followers after the first",
     {user(u"U1"_s), note(u"N1"_s)},
     {u"U1"_s, u"X"_s, u"U1"_s},
     syncedAt50,
     {u"U1="_s, u"N1"_s, u"+X"_s, u"U1="_s}},
    // A turn the server lists is that message, whatever its kind here.
    {"local note with a server id", {note(u"K"_s)}, {u"K"_s}, syncedAt50, {u"K="_s}},
    {"blank assistant text with a server id",
     {user(u"U1"_s), LocalTurn{u"A1"_s, u"assistant"_s, u""_s, 10, std::nullopt, false, false}, note(u"N"_s)},
     {u"U1"_s, u"A1"_s},
     syncedAt50,
     {u"U1="_s, u"A1="_s, u"N"_s}},
    {"another role with a server id, moved by the server",
     {LocalTurn{u"S"_s, u"system"_s, u"x"_s, 10, std::nullopt, false, false}, user(u"U1"_s)},
     {u"U1"_s, u"S"_s},
     syncedAt50,
     {u"U1="_s, u"S="_s}},
    // This device's turns that the server cannot have had stay, hung on their synced turn.
    {"new turn kept, old one dropped",
     {user(u"U1"_s), assistant(u"A1"_s), user(u"U2new"_s, 100), assistant(u"A2new"_s, 100), note(u"N"_s)},
     {u"U1"_s, u"X"_s},
     syncedAt50,
     {u"U1="_s, u"+X"_s, u"U2new"_s, u"A2new"_s, u"N"_s}},
    {"new turn after a kept one",
     {user(u"U1"_s), user(u"U2new"_s, 100)},
     {u"U1"_s, u"X"_s},
     syncedAt50,
     {u"U1="_s, u"U2new"_s, u"+X"_s}},
    {"a turn made at the sync time was on the server",
     {user(u"U1"_s), user(u"U2"_s, 50)},
     {u"U1"_s},
     syncedAt50,
     {u"U1="_s}},
    {"never synced: nothing was on the server",
     {user(u"U1"_s), assistant(u"A1"_s)},
     {u"X"_s},
     {},
     {u"U1"_s, u"A1"_s, u"+X"_s}},
    {"turns left out for the caps stay in front",
     {user(u"C1"_s), note(u"N"_s), user(u"C2"_s), user(u"U1"_s), user(u"U2"_s)},
     {u"U1"_s, u"U2"_s, u"X"_s},
     {50, {u"C1"_s, u"C2"_s}},
     {u"C1"_s, u"N"_s, u"C2"_s, u"U1="_s, u"U2="_s, u"+X"_s}},
    // A turn that came from the server goes when the server drops it, whatever its time, text or role.
    {"a server turn dated after the sync is dropped",
     {user(u"U1"_s), fromServer(assistant(u"FAST"_s, 100 * 24 * 3600))},
     {u"U1"_s},
     syncedAt50,
     {u"U1="_s}},
    {"a blank server turn is dropped",
     {user(u"U1"_s), fromServer(LocalTurn{u"BLANK"_s, u"assistant"_s, u""_s, 10, std::nullopt, false, false}),
      note(u"N"_s)},
     {u"U1"_s},
     syncedAt50,
     {u"U1="_s, u"N"_s}},
    {"a server turn of another role is dropped",
     {fromServer(LocalTurn{u"T"_s, u"tool"_s, u"x"_s, 10, std::nullopt, false, false}), user(u"U1"_s)},
     {u"U1"_s},
     syncedAt50,
     {u"U1="_s}},
    {"a server turn of another role anchors what follows it",
     {user(u"U1"_s), fromServer(LocalTurn{u"T"_s, u"tool"_s, u"x"_s, 10, std::nullopt, false, false}), note(u"N"_s)},
     {u"U1"_s, u"T"_s},
     syncedAt50,
     {u"U1="_s, u"T="_s, u"N"_s}},
    {"a left-out turn the server lists is the same message",
     {user(u"C1"_s), user(u"U1"_s)},
     {u"C1"_s, u"U1"_s},
     {50, {u"C1"_s}},
     {u"C1="_s, u"U1="_s}},
};

class ChatSyncMerge : public ::testing::TestWithParam<Row>
{
};
} // namespace

TEST_P(ChatSyncMerge, PlacesEveryServerMessageAndTheTurnsThatStay)
{
    const Row &row = GetParam();
    QList<SyncedMessage> remote;
    for (const QString &id : row.remote)
        remote.append(server(id));
    const QList<MergedTurn> merged = ChatSyncFormat::merge(row.local, remote, row.unsent);
    EXPECT_EQ(written(merged), row.expected);
    // The server's messages come through whole, in its order.
    QList<SyncedMessage> through;
    for (const MergedTurn &entry : merged) {
        if (const auto *turn = std::get_if<RemoteTurn>(&entry))
            through.append(turn->message);
    }
    // Also holds for an id listed twice: both copies must come through.
    EXPECT_EQ(through, remote);
}

INSTANTIATE_TEST_SUITE_P(Rows, ChatSyncMerge, ::testing::ValuesIn(rows), [](const auto &info) {
    // GoogleTest accepts only letters, digits and underscores here and needs unique names, so two
    // rows must differ in more than punctuation. "no local turns" becomes "no_local_turns".
    std::string name = info.param.name;
    for (char &c : name) {
        // The cast matters because `isalnum` is undefined for negative values, which a plain
        // `char` can hold.
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    }
    return name;
});
