/*
 * These tests check the chat history list at two levels: the pure functions that merge, name and
 * date the rows, and the live model that follows its sources. The first level runs on fixed tables
 * with a fixed noon. The second writes chats through the fixture's other store, changes the
 * account or the mode, and reads the rows back through the model's roles as a view would. Each
 * model under test is watched by an item model tester, and signal spies tell row-by-row changes
 * from full resets.
 */
#include "WindowFixture.h"

#include "platform/HomeFolder.h"
#include "store/StoredConversation.h"
#include "window/HistoryModel.h"
#include "window/RelativeDate.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <functional>

using namespace Qt::StringLiterals;

namespace {
// A fixed moment makes the expected texts independent of when the tests run. The tables count back
// from it, and it is also the "now" handed to RelativeDate.
const QDateTime noon(QDate(2026, 3, 15), QTime(12, 0));

// Puts the number, zero-padded to 12 decimal digits, into the last group of the id, so id(5) ends
// in 000000000005. shown() relies on this to turn an id back into its number.
QUuid id(int n)
{
    return QUuid(u"00000000-0000-0000-0000-%1"_s.arg(n, 12, 10, QChar(u'0')));
}

// A larger `minutesAgo` makes an older chat. An empty title becomes "chat n", so a case names a
// title just where it matters, and leaving out the account gives a chat that belongs to none.
HistoryModel::Stored stored(int n, int minutesAgo, std::optional<QString> account = std::nullopt,
                            const QString &title = {})
{
    return {id(n), title.isEmpty() ? u"chat %1"_s.arg(n) : title, noon.addSecs(-60 * minutesAgo), std::move(account)};
}

// Shares the number space of stored(): terminal(1, …) and stored(1, …) carry the same id, which is
// how the tables set up a clash between the two lists.
TerminalChatStore::Entry terminal(int n, int minutesAgo, const QString &workspace = u"/work/app"_s)
{
    return {id(n), u"terminal %1"_s.arg(n), noon.addSecs(-60 * minutesAgo), workspace, 1};
}

// The rows as "a1" (stored chat 1) and "t2" (terminal chat 2).
QStringList shown(const QList<HistoryModel::Row> &rows)
{
    // The last 12 digits are read as a decimal number, so 000000000012 gives 12. This works for
    // ids made by id() alone; hex letters in that group would make toInt() return 0.
    QStringList names;
    for (const HistoryModel::Row &row : rows)
        names.append((row.isTerminal ? u"t"_s : u"a"_s) + QString::number(row.id.toString(QUuid::WithoutBraces).right(12).toInt()));
    return names;
}
} // namespace

TEST(HistoryModelRows, ListsEachChatOnceInItsPlace)
{
    struct Row {
        const char *name;
        QList<HistoryModel::Stored> stored;
        std::optional<QString> account;
        QList<TerminalChatStore::Entry> terminal;
        AppMode mode;
        QStringList expected;
    };
    // Three cases turn on dates. Where terminal chat 1 shares its id with stored chat 1, the row
    // keeps the stored date of 10 minutes, so it sorts after t6 at 5 minutes although the terminal
    // copy is 1 minute old. With equal dates, t8 at 1 minute leads, then the tie at 5 minutes
    // gives a1, a2, t7, t6 in input order, and a3 at 9 minutes ends the list. In the store's-order
    // case, the one terminal chat is dropped as a duplicate and a2 stays ahead of a1.
    const Row rows[] = {
        {"the newest copy of an id wins", {stored(1, 1, {}, u"new"_s), stored(2, 2), stored(1, 3, {}, u"old"_s)}, {}, {},
         AppMode::Chat, {u"a1"_s, u"a2"_s}},
        {"another account's chat is hidden", {stored(1, 1, u"me"_s), stored(2, 2, u"other"_s), stored(3, 3)}, u"me"_s, {},
         AppMode::Chat, {u"a1"_s, u"a3"_s}},
        {"without an account every chat shows", {stored(1, 1, u"me"_s), stored(2, 2, u"other"_s), stored(3, 3)},
         std::nullopt, {}, AppMode::Chat, {u"a1"_s, u"a2"_s, u"a3"_s}},
        {"terminal chats only in code mode", {stored(1, 10)}, {}, {terminal(5, 1)}, AppMode::Chat, {u"a1"_s}},
        {"terminal chats stay out of photo mode", {stored(1, 10)}, {}, {terminal(5, 1)}, AppMode::Photo, {u"a1"_s}},
        {"a terminal chat newer than every stored one comes first", {stored(1, 10), stored(2, 20)}, {},
         {terminal(5, 1), terminal(6, 15)}, AppMode::Code, {u"t5"_s, u"a1"_s, u"t6"_s, u"a2"_s}},
        {"a terminal id equal to a stored id is the stored row", {stored(1, 10)}, {}, {terminal(1, 1), terminal(6, 5)},
         AppMode::Code, {u"t6"_s, u"a1"_s}},
        {"equal dates keep stored rows ahead, each in its order",
         {stored(1, 5), stored(2, 5), stored(3, 9)}, {}, {terminal(7, 5), terminal(6, 5), terminal(8, 1)}, AppMode::Code,
         {u"t8"_s, u"a1"_s, u"a2"_s, u"t7"_s, u"t6"_s, u"a3"_s}},
        {"no terminal chats left keeps the store's order", {stored(2, 5), stored(1, 5)}, {}, {terminal(1, 0)},
         AppMode::Code, {u"a2"_s, u"a1"_s}},
        {"a terminal chat listed twice shows once", {}, {}, {terminal(5, 1), terminal(5, 2)}, AppMode::Code, {u"t5"_s}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(shown(HistoryModel::rows(row.stored, row.account, row.terminal, row.mode)), row.expected);
    }
}

TEST(HistoryModelRows, TerminalRowsNameTheirFolder)
{
    // The paths are built from the real home folder, so the expected "~" form holds for whichever
    // user runs the test.
    const QString home = HomeFolder::real();
    // An empty path and the root have no last folder to show, so both fall back to the word
    // "terminal".
    EXPECT_EQ(HistoryModel::folderName(QString()), u"terminal"_s);
    EXPECT_EQ(HistoryModel::folderName(u"/"_s), u"terminal"_s);
    EXPECT_EQ(HistoryModel::folderName(home + u"/src/app"_s), u"app"_s);
    EXPECT_EQ(HistoryModel::terminalHelp(home + u"/src/app"_s), u"From the Vantry terminal app \u00B7 ~/src/app"_s);
    // Only the whole home folder is "~".
    EXPECT_EQ(HistoryModel::terminalHelp(home + u"x/app"_s), u"From the Vantry terminal app \u00B7 "_s + home + u"x/app"_s);
    // A newline, the Unicode line separator and a tab each become one space, which keeps a row's
    // text on a single line.
    EXPECT_EQ(HistoryModel::oneLine(u"first\nsecond\u2028third\tend"_s), u"first second third end"_s);
}

TEST(RelativeDate, NamesTheLargestUnitThatDiffers)
{
    struct Row {
        QDateTime date;
        QString expected;
    };
    // Partial units are dropped, not rounded: 310 seconds is "5 minutes ago", 13 days is one whole
    // week and so "last week", and 15 days is "2 weeks ago". Forty days before 15 March is 3
    // February, one month and 12 days, hence "last month". A count of one has its own word from
    // days upwards, while hours and seconds keep the number. Dates after noon check the same steps
    // forwards.
    const Row rows[] = {
        {noon, u"now"_s},
        {noon.addSecs(-1), u"1 second ago"_s},
        {noon.addSecs(-45), u"45 seconds ago"_s},
        {noon.addSecs(-5 * 60 - 10), u"5 minutes ago"_s},
        {noon.addSecs(-3600), u"1 hour ago"_s},
        {noon.addSecs(-23 * 3600), u"23 hours ago"_s},
        {noon.addDays(-1), u"yesterday"_s},
        {noon.addDays(-2).addSecs(-3600), u"2 days ago"_s},
        {noon.addDays(-7), u"last week"_s},
        {noon.addDays(-13), u"last week"_s},
        {noon.addDays(-15), u"2 weeks ago"_s},
        {noon.addMonths(-1), u"last month"_s},
        {noon.addDays(-40), u"last month"_s},
        {noon.addMonths(-3).addDays(-2), u"3 months ago"_s},
        {noon.addYears(-1).addDays(-20), u"last year"_s},
        {noon.addYears(-2).addMonths(-1), u"2 years ago"_s},
        {noon.addSecs(2 * 3600), u"in 2 hours"_s},
        {noon.addDays(1), u"tomorrow"_s},
        {noon.addDays(9), u"next week"_s},
        {noon.addYears(3), u"in 3 years"_s},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.date.toString(Qt::ISODate).toStdString());
        EXPECT_EQ(RelativeDate::text(row.date, noon), row.expected);
    }
    // Month lengths come from the calendar: 31 January to 1 March is one month and a day.
    EXPECT_EQ(RelativeDate::text(QDateTime(QDate(2026, 1, 31), QTime(9, 0)), QDateTime(QDate(2026, 3, 1), QTime(9, 0))),
              u"last month"_s);
    // The date changes from 28 February to 1 March, but a full day has not passed. The answer is
    // therefore in hours and not "yesterday".
    EXPECT_EQ(RelativeDate::text(QDateTime(QDate(2026, 2, 28), QTime(9, 0)), QDateTime(QDate(2026, 3, 1), QTime(8, 0))),
              u"23 hours ago"_s);
}

namespace {
// The history model of a real window state over the real database, the fixture's sync account
// ("user-1") and terminal chats, with a clock the test sets.
class HistoryModelTest : public WindowFixture
{
protected:
    // The window state must exist before a test body runs, because history() dereferences it.
    HistoryModelTest() { makeState(); }

    HistoryModel &history() const { return *state->history(); }

    QStringList titles() const
    {
        // Goes through index() and data() for every row, so the order compared is the one a view
        // receives.
        QStringList titles;
        for (int row = 0; row < history().rowCount(); ++row)
            titles.append(history().data(history().index(row), HistoryModel::TitleRole).toString());
        return titles;
    }

    // Stores a conversation updated at `updated`; sync's account column as given.
    QUuid storeChat(const QString &title, const QDateTime &updated, std::optional<QString> account = std::nullopt)
    {
        // The date and the account are set on the stored row after the first save, and a second
        // save writes them. A model that is already listening has to end up right after both
        // saves. The id comes from the new conversation itself and is what callers later use to
        // fetch the row.
        Conversation conversation;
        conversation.title = title;
        conversation.messages = {said(title)};
        otherStore().save(conversation, ChatKind::Chat);
        const auto rows = otherStore().fetchConversations(conversation.id);
        rows.constFirst()->setUpdatedAt(updated);
        rows.constFirst()->setSyncAccount(std::move(account));
        otherStore().saveContext();
        return conversation.id;
    }
};
} // namespace

TEST_F(HistoryModelTest, FollowsTheStoreTheAccountTheTerminalChatsAndTheMode)
{
    // In fatal mode the tester aborts as soon as the model's signals and its contents disagree,
    // for example when a row is inserted without being announced.
    QAbstractItemModelTester tester(&history(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    // The spy is attached before any chat is stored, so the reset of the first fill is counted in
    // the total checked at the end.
    QSignalSpy resets(&history(), &QAbstractItemModel::modelReset);
    // This model reads the real clock, so the chats are dated from the current time. The row dated
    // 60 seconds back still reads "1 minute ago" until it is 120 seconds old, which leaves a slow
    // run almost a minute.
    const QDateTime now = QDateTime::currentDateTime();
    EXPECT_EQ(history().count(), 0);

    const QUuid older = storeChat(u"older"_s, now.addSecs(-3600));
    const QUuid newer = storeChat(u"newer"_s, now.addSecs(-60));
    storeChat(u"elsewhere"_s, now.addSecs(-30), u"someone-else"_s);
    storeChat(u"mine"_s, now.addSecs(-7200), u"user-1"_s);
    // "elsewhere" is the newest chat but belongs to another account than "user-1", so it is
    // hidden. The two chats without an account and the one of this account remain, newest first.
    EXPECT_EQ(titles(), (QStringList{u"newer"_s, u"older"_s, u"mine"_s}));
    EXPECT_EQ(history().data(history().index(0), HistoryModel::DateTextRole).toString(), u"1 minute ago"_s);
    EXPECT_EQ(history().data(history().index(0), HistoryModel::ChatIdRole).toString(),
              newer.toString(QUuid::WithoutBraces));

    // Signing out shows the other account's chat again.
    auth.signOut();
    EXPECT_EQ(titles(), (QStringList{u"elsewhere"_s, u"newer"_s, u"older"_s, u"mine"_s}));

    // A chat saved again moves to the top as one move.
    QSignalSpy moves(&history(), &QAbstractItemModel::rowsMoved);
    // The new date, 10 seconds ago, is later than the 30 seconds of "elsewhere", so the row goes
    // from third place to first. One move signal, and not a removal with an insertion, is what
    // lets a view keep track of the row.
    otherStore().fetchConversations(older).constFirst()->setUpdatedAt(now.addSecs(-10));
    otherStore().saveContext();
    EXPECT_EQ(titles(), (QStringList{u"older"_s, u"elsewhere"_s, u"newer"_s, u"mine"_s}));
    EXPECT_EQ(moves.size(), 1);

    // Terminal chats join in code mode only, and leave with it.
    const TerminalChat chat = terminalChat(u"from the terminal"_s);
    // Five rows are the four stored chats and the terminal one. They are waited for because the
    // terminal chats need not be there as soon as the mode changes, while leaving code mode is
    // checked at once below.
    vm().setMode(AppMode::Code);
    ASSERT_TRUE(testsupport::waitUntil([&] { return history().count() == 5; }));
    EXPECT_EQ(history().data(history().index(0), HistoryModel::TitleRole).toString(), chat.title);
    EXPECT_TRUE(history().data(history().index(0), HistoryModel::IsTerminalRole).toBool());
    EXPECT_EQ(history().data(history().index(0), HistoryModel::FolderRole).toString(), u"terminal"_s);
    vm().setMode(AppMode::Video);
    EXPECT_EQ(titles(), (QStringList{u"older"_s, u"elsewhere"_s, u"newer"_s, u"mine"_s}));

    // Deleting through the view model removes the row.
    vm().deleteConversation(newer);
    EXPECT_EQ(titles(), (QStringList{u"older"_s, u"elsewhere"_s, u"mine"_s}));
    // Only the first fill was a reset; every later change was told row by row.
    EXPECT_EQ(resets.size(), 1);
}

// A save of a few chats changes just their rows, and the rows end as a rebuild from the store
// would make them.
TEST_F(HistoryModelTest, FollowsASaveRowByRowAsARebuildWould)
{
    const QDateTime now = QDateTime::currentDateTime();
    const QUuid first = storeChat(u"first"_s, now.addSecs(-600));
    const QUuid second = storeChat(u"second"_s, now.addSecs(-300));
    storeChat(u"third"_s, now.addSecs(-60), u"user-1"_s);
    // One clock for the model that follows and each rebuild: on a slow run, "now" would else
    // become "1 second ago" between the two.
    const HistoryModel::Clock clock = [now] { return now; };
    // The model is made when three chats are already stored, and the spy is attached after that.
    // Any reset it counts would come from one of the steps.
    HistoryModel following(vm(), sync, terminalChats, clock);
    QAbstractItemModelTester tester(&following, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy resets(&following, &QAbstractItemModel::modelReset);
    // The date text is compared along with the title, so a row in the right place that still shows
    // an old date is caught too.
    const auto titlesAndDates = [](const HistoryModel &model) {
        QList<QStringList> rows;
        for (int row = 0; row < model.rowCount(); ++row) {
            rows.append({model.data(model.index(row), HistoryModel::TitleRole).toString(),
                         model.data(model.index(row), HistoryModel::DateTextRole).toString()});
        }
        return rows;
    };
    // Fetches the stored row, changes it in place and saves the context, so each step reaches the
    // model as an ordinary save.
    const auto saved = [this](const QUuid &id, const std::function<void(StoredConversation &)> &change) {
        change(*otherStore().fetchConversations(id).constFirst());
        otherStore().saveContext();
    };
    struct Step {
        const char *name;
        std::function<void()> save;
    };
    // The steps build on each other, so their order matters. After the fourth, for example, the
    // visible chats are "fresh" (now), "third" (60 seconds), "second" (300) and "renamed" (400).
    // The hand-over, return and deletion then all act on "second".
    const Step steps[] = {
        {"a new chat comes in at the top", [&] { storeChat(u"fresh"_s, now); }},
        {"an old chat saved again moves to the top",
         [&] { saved(first, [&](StoredConversation &c) { c.setUpdatedAt(now.addSecs(5)); }); }},
        {"a new title stays in place", [&] { saved(first, [](StoredConversation &c) { c.setTitle(u"renamed"_s); }); }},
        {"a chat dated back sorts among the older ones",
         [&] { saved(first, [&](StoredConversation &c) { c.setUpdatedAt(now.addSecs(-400)); }); }},
        {"another account's new chat stays hidden", [&] { storeChat(u"elsewhere"_s, now.addSecs(9), u"someone-else"_s); }},
        {"a chat handed to another account leaves",
         [&] { saved(second, [](StoredConversation &c) { c.setSyncAccount(u"someone-else"_s); }); }},
        {"a chat back in this account returns",
         [&] { saved(second, [](StoredConversation &c) { c.setSyncAccount(u"user-1"_s); }); }},
        {"a deleted chat leaves", [&] { vm().deleteConversation(second); }},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        step.save();
        // A model made afresh from the store gives the expected rows, so no list has to be kept by
        // hand for each step.
        HistoryModel rebuilt(vm(), sync, terminalChats, clock);
        EXPECT_EQ(titlesAndDates(following), titlesAndDates(rebuilt));
        EXPECT_EQ(following.count(), rebuilt.count());
    }
    EXPECT_TRUE(resets.isEmpty());
}

TEST_F(HistoryModelTest, DatesFollowTheClock)
{
    QDateTime now = QDateTime::currentDateTime();
    // The clock captures `now` by reference, so assigning to the variable below moves the model's
    // time without waiting.
    HistoryModel model(vm(), sync, terminalChats, [&now] { return now; });
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    storeChat(u"a"_s, now.addSecs(-120));
    storeChat(u"b"_s, now.addDays(-3));
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // With the clock unmoved no text differs, and a refresh must then stay silent so that views do
    // not redraw for nothing.
    model.refreshDates();
    EXPECT_TRUE(changed.isEmpty());

    // One hour on, "a" is 3720 seconds old and turns from "2 minutes ago" to "1 hour ago". "b" is
    // three days and an hour old and still reads "3 days ago".
    now = now.addSecs(3600);
    model.refreshDates();
    ASSERT_EQ(changed.size(), 1);
    // The third argument of dataChanged is the list of roles. Only the date text may be named,
    // since nothing else about the row has changed.
    EXPECT_EQ(changed.at(0).at(2).value<QList<int>>(), QList<int>{HistoryModel::DateTextRole});
    EXPECT_EQ(model.data(model.index(0), HistoryModel::DateTextRole).toString(), u"1 hour ago"_s);
}

TEST_F(HistoryModelTest, OffersTerminalAccessOnlyInCodeModeWhileTheStoreNeedsIt)
{
    // A store inside a sandbox with no folder granted yet.
    ScopedEnv flatpak("FLATPAK_ID", QByteArray("app.vantry.Desktop"));
    TerminalChatStore confined(defaults);
    ASSERT_TRUE(confined.needsAccess());
    HistoryModel model(vm(), sync, confined);
    EXPECT_FALSE(model.offersTerminalAccess());
    // Counts both turns of the offer: on when code mode begins, and off when the folder is
    // granted.
    QSignalSpy offers(&model, &HistoryModel::offersTerminalAccessChanged);
    vm().setMode(AppMode::Code);
    EXPECT_TRUE(model.offersTerminalAccess());

    // Granting the folder ends the offer and lists its chats.
    terminalChat(u"from the terminal"_s);
    // The chat was written for the fixture's own store, so granting that store's folder gives the
    // confined one something to list. An empty result means that no problem was reported.
    EXPECT_EQ(confined.requestAccess(terminalChats.conversationsFolder()), std::nullopt);
    EXPECT_FALSE(model.offersTerminalAccess());
    ASSERT_TRUE(testsupport::waitUntil([&] { return model.count() == 1; }));
    EXPECT_EQ(offers.size(), 2);

    // The unsandboxed store never asks.
    EXPECT_FALSE(state->history()->offersTerminalAccess());
}
