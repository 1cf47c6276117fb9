/*
 * Drives the slash menu's list model over a real chat view model and compares its rows with what
 * that view model suggests for the typed text. A test seeds connectors and own commands, calls
 * codeChat() to put the model over a chat in Code mode, then types with setInputText() and reads
 * the rows back through the model's roles. Rows change as the text, the mode, the active command
 * or the stored commands change, so several tests alter one of these while the menu is filled.
 * Choosing or deleting a row is checked by its effect on the view model or the command store.
 */
#include "window/SlashMenuModel.h"

#include "chat/ChatFixture.h"
#include "platform/SystemSymbols.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <memory>

using namespace Qt::StringLiterals;

namespace {
class SlashMenuModelTest : public ChatFixture
{
protected:
    // A view model in Code mode with the menu over it, checked by a model tester from the start.
    ChatViewModel &codeChat()
    {
        ChatViewModel &chat = make();
        chat.setMode(AppMode::Code);
        // Attached before the view model is set, so the first filling of the rows is checked too.
        // In Fatal mode a broken model rule, such as a row count that does not match the announced
        // inserts, aborts the test run at once.
        tester = std::make_unique<QAbstractItemModelTester>(&rows, QAbstractItemModelTester::FailureReportingMode::Fatal);
        rows.setViewModel(&chat);
        return chat;
    }

    // Ids in row order, read through data() as a view would read them.
    [[nodiscard]] QStringList ids() const
    {
        QStringList result;
        for (int row = 0; row < rows.rowCount(); ++row)
            result.append(rows.data(rows.index(row), SlashMenuModel::IdRole).toString());
        return result;
    }

    // The same list taken straight from suggestions, for comparing with the rows.
    [[nodiscard]] static QStringList ids(const QList<SlashCommand> &commands)
    {
        QStringList result;
        for (const SlashCommand &command : commands)
            result.append(command.id());
        return result;
    }

    // Gives -1 when no row has the id, so callers test for 0 or more before using it as a row, or
    // for -1 to show that a command is absent.
    [[nodiscard]] int rowOf(const QString &id) const { return int(ids().indexOf(id)); }

    // Saves into the fixture's store, so it works before codeChat() as well as with the menu
    // already filled.
    void addOwn(const QString &name, const QString &summary = u"Mine"_s)
    {
        CustomCommand command;
        command.name = name;
        command.summary = summary;
        command.instructions = u"Do it"_s;
        customCommands.save(command);
    }

    SlashMenuModel rows;
    // Declared after the rows so that it is destroyed before the model it watches.
    std::unique_ptr<QAbstractItemModelTester> tester;
};
} // namespace

TEST_F(SlashMenuModelTest, RowsShowEachKindOfCommand)
{
    connectors.setConnectors({Connector{.slug = u"slack"_s, .name = u"Slack <b>team</b>"_s, .connected = true}});
    addOwn(u"tidy"_s, u"Tidy the <i>imports</i>"_s);
    ChatViewModel &chat = codeChat();
    chat.setInputText(u"/"_s);
    struct Row {
        QString id;
        QString name;
        QString aliases;
        QString summary;
        QString icon;
        bool deletable;
    };
    const Row expected[] = {
        {u"help"_s, u"/help"_s, u"/? /commands"_s, u"How to use Vantry Code"_s, u"questionmark.circle"_s, false},
        {u"login"_s, u"/login"_s, QString(), u"Sign in with Google"_s, u"person.crop.circle.badge.checkmark"_s, false},
        {u"exit"_s, u"/exit"_s, u"/quit /q"_s, u"Leave Vantry Code"_s, u"xmark.circle"_s, false},
        // Outside text comes as it is; the row draws it as plain text.
        {u"slack"_s, u"/slack"_s, QString(), u"Do this with Slack <b>team</b>, always"_s,
         u"app.connected.to.app.below.fill"_s, false},
        {u"tidy"_s, u"/tidy"_s, QString(), u"Tidy the <i>imports</i>"_s, u"sparkle"_s, true},
    };
    // Rows are found by id, not by position, so other commands may stand between the expected
    // ones.
    for (const Row &row : expected) {
        SCOPED_TRACE(row.id.toStdString());
        const int at = rowOf(row.id);
        ASSERT_GE(at, 0);
        const QModelIndex index = rows.index(at);
        EXPECT_EQ(rows.data(index, SlashMenuModel::NameRole).toString(), row.name);
        EXPECT_EQ(rows.data(index, SlashMenuModel::AliasesRole).toString(), row.aliases);
        EXPECT_EQ(rows.data(index, SlashMenuModel::SummaryRole).toString(), row.summary);
        EXPECT_EQ(rows.data(index, SlashMenuModel::IconRole).toString(), row.icon);
        EXPECT_EQ(rows.data(index, SlashMenuModel::DeletableRole).toBool(), row.deletable);
    }
    // Built-in commands first, then connectors, then own commands.
    EXPECT_LT(rowOf(u"exit"_s), rowOf(u"slack"_s));
    EXPECT_LT(rowOf(u"slack"_s), rowOf(u"tidy"_s));
}

TEST_F(SlashMenuModelTest, EveryCommandSymbolIsDrawable)
{
    const QList<CodeCommand> commands = codeCommands::allCases();
    for (const CodeCommand command : commands) {
        const QString icon = SlashMenuModel::icon(SlashCommand(command));
        EXPECT_FALSE(SystemSymbols::glyph(icon).isEmpty()) << icon.toStdString();
    }
    // The icons of connector rows and own commands, which the loop over the built-in commands does
    // not reach.
    for (const auto *icon : {"app.connected.to.app.below.fill", "sparkle"})
        EXPECT_FALSE(SystemSymbols::glyph(QString::fromLatin1(icon)).isEmpty()) << icon;
}

TEST_F(SlashMenuModelTest, RowsAreTheSuggestionsAsTheyComeWhileTyping)
{
    // Shares "hel" with the built-in "help", so the two names part at the fourth letter, between
    // "/hel" and "/hell".
    addOwn(u"hello-world"_s);
    ChatViewModel &chat = codeChat();
    // Made after codeChat(), so that whatever setting the view model emits is not counted.
    QSignalSpy resets(&rows, &QAbstractItemModel::modelReset);
    const QString typed[] = {u"/"_s, u"/h"_s, u"/he"_s, u"/hel"_s, u"/hell"_s, u"/hello"_s, u"/hel"_s, u"/x"_s,
                             u"/"_s, u"/help "_s, u"/"_s, u"hello"_s};
    for (const QString &text : typed) {
        SCOPED_TRACE(text.toStdString());
        chat.setInputText(text);
        EXPECT_EQ(ids(), ids(chat.slashSuggestions()));
        EXPECT_EQ(rows.count(), chat.slashSuggestions().size());
    }
    // The rows must change by inserts, removals and the like. A reset would make a view drop its
    // rows and build them all again.
    EXPECT_TRUE(resets.isEmpty());

    // A short name alone finds its command; a space or another mode closes the menu.
    chat.setInputText(u"/quit"_s);
    // "quit" is an alias of "exit", so the row carries the command's own id and not the typed
    // word.
    EXPECT_EQ(ids(), QStringList{u"exit"_s});
    chat.setInputText(u"/"_s);
    EXPECT_GT(rows.count(), 8);
    chat.setMode(AppMode::Chat);
    EXPECT_EQ(rows.count(), 0);
}

TEST_F(SlashMenuModelTest, EightRowsOrMoreScroll)
{
    ChatViewModel &chat = codeChat();
    for (int n = 1; n <= 7; ++n)
        addOwn(u"zz%1"_s.arg(n));
    chat.setInputText(u"/zz"_s);
    EXPECT_EQ(rows.count(), 7);
    EXPECT_FALSE(rows.scrolls());
    // Made at seven rows, so it sees the eighth alone. The typed text stays "/zz", so that row has
    // to arrive through the store's change, with one count signal for it.
    QSignalSpy counted(&rows, &SlashMenuModel::countChanged);
    addOwn(u"zz8"_s);
    EXPECT_EQ(rows.count(), 8);
    EXPECT_TRUE(rows.scrolls());
    EXPECT_EQ(counted.size(), 1);
}

TEST_F(SlashMenuModelTest, ChoosingARowSetsTheChipAndEmptiesTheText)
{
    ChatViewModel &chat = codeChat();
    chat.setInputText(u"/rev"_s);
    const int at = rowOf(u"review-html"_s);
    ASSERT_GE(at, 0);
    rows.choose(at);
    ASSERT_TRUE(chat.activeCommand());
    EXPECT_EQ(chat.activeCommand()->id(), u"review-html"_s);
    EXPECT_EQ(chat.inputText(), QString());
    // With the chip set, nothing is suggested whatever is typed.
    EXPECT_EQ(rows.count(), 0);
    chat.setInputText(u"/"_s);
    EXPECT_EQ(rows.count(), 0);
    // A row past the end chooses nothing.
    chat.setActiveCommand(std::nullopt);
    // The count is one past the last row, the nearest index out of range. The chip was cleared
    // just before, so one set by this call would show.
    rows.choose(rows.count());
    EXPECT_FALSE(chat.activeCommand());
}

TEST_F(SlashMenuModelTest, OnlyOwnCommandsCanBeDeleted)
{
    connectors.setConnectors({Connector{.slug = u"zzapp"_s, .name = u"Zz App"_s, .connected = true}});
    addOwn(u"zzmine"_s);
    addOwn(u"zzkept"_s);
    ChatViewModel &chat = codeChat();
    chat.setInputText(u"/zz"_s);
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    ASSERT_EQ(ids(), (QStringList{u"zzapp"_s, u"zzmine"_s, u"zzkept"_s}));

    // A connector's row is refused: both own commands are still stored afterwards.
    rows.deleteCommand(rowOf(u"zzapp"_s));
    EXPECT_EQ(customCommands.commands().size(), 2);
    rows.deleteCommand(rowOf(u"zzmine"_s));
    ASSERT_EQ(customCommands.commands().size(), 1);
    EXPECT_EQ(customCommands.commands().constFirst().name, u"zzkept"_s);
    // The row goes without any new typing, and the order of the others is kept.
    EXPECT_EQ(ids(), (QStringList{u"zzapp"_s, u"zzkept"_s}));
    // The deletion is saved: a new store reads the same list.
    CustomCommandStore reread(defaults);
    EXPECT_EQ(reread.commands().size(), 1);

    chat.setInputText(u"/"_s);
    const int builtIn = rowOf(u"help"_s);
    rows.deleteCommand(builtIn);
    EXPECT_EQ(rowOf(u"help"_s), builtIn);
}

TEST_F(SlashMenuModelTest, DuringARunOnlyCommandsThatRunAlongsideAreListed)
{
    connectors.setConnectors({Connector{.slug = u"slack"_s, .name = u"Slack"_s, .connected = true}});
    addOwn(u"tidy"_s);
    ChatViewModel &chat = codeChat();
    // The task sleeps for an hour unless cancelled, so the chat is still loading through all the
    // checks below.
    chat.runTask(u"busy"_s, false, [](CancellationToken token) { return sleepFor(std::chrono::hours(1), token); });
    ASSERT_TRUE(chat.isLoading());
    chat.setInputText(u"/"_s);
    EXPECT_EQ(ids(), ids(chat.slashSuggestions()));
    // "btw" stays available during a run, while "plan", the connector and the own command drop out
    // of the list.
    EXPECT_GE(rowOf(u"btw"_s), 0);
    EXPECT_EQ(rowOf(u"plan"_s), -1);
    EXPECT_EQ(rowOf(u"slack"_s), -1);
    EXPECT_EQ(rowOf(u"tidy"_s), -1);
}
