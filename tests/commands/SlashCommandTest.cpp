/*
 * Checks the table of built-in commands and the way typed text is matched against it. codeCommands
 * answers questions about the table itself: names, groups and what a command may do. SlashCommand
 * works on the text in the composer, where matches() feeds the menu while a name is typed, exact()
 * finds the command to run and argument() cuts out the rest. The menu also takes connectors, which
 * are added to the built-in list by the caller.
 */
#include "commands/CodeCommand.h"
#include "commands/SlashCommand.h"

#include <gtest/gtest.h>

#include <tuple>

using namespace Qt::StringLiterals;

namespace {

// Keeps the order of the commands, so comparing the result checks the ranking of the menu as well
// as its content.
QStringList ids(const QList<SlashCommand> &commands)
{
    QStringList list;
    for (const auto &command : commands)
        list.append(command.id());
    return list;
}

// These totals change whenever a command is added, removed or moved to another group, and must
// then be updated together.
TEST(CodeCommandTest, TableShape)
{
    EXPECT_EQ(codeCommands::allCases().size(), 76);
    EXPECT_EQ(codeCommands::reservedNames().size(), 110);
    int alongside = 0;
    int model = 0;
    for (const auto command : codeCommands::allCases()) {
        alongside += codeCommands::runsAlongside(command) ? 1 : 0;
        model += codeCommands::callsModel(command) ? 1 : 0;
    }
    EXPECT_EQ(alongside, 47);
    EXPECT_EQ(model, 13);
    QList<qsizetype> groupSizes;
    for (const auto category : allCategories())
        groupSizes.append(codeCommands::commands(category).size());
    // The sizes follow the order of allCategories() and add up to 76, the size of the whole table.
    EXPECT_EQ(groupSizes, (QList<qsizetype>{8, 10, 12, 7, 13, 5, 6, 15}));
    const auto last = codeCommands::commands(CommandCategory::AgentsAndIntegrations);
    // Stops the test before the first and last entries are read from a list of another size.
    ASSERT_EQ(last.size(), 15);
    EXPECT_EQ(last.constFirst(), CodeCommand::Chrome);
    EXPECT_EQ(last.constLast(), CodeCommand::Fast);
    EXPECT_EQ(codeCommands::placeholder(CodeCommand::Voduzo), u"What should it keep working on? (or \"off\")"_s);
    EXPECT_EQ(codeCommands::placeholder(CodeCommand::Diff), u"Press return"_s);
}

// named() ignores case, the blanks around the word and one leading slash, and it knows short names
// such as "q". A second slash or a trailing line feed makes the word unknown.
TEST(CodeCommandTest, NamedAcceptsWordsAndShortNames)
{
    struct Row {
        QString text;
        std::optional<CodeCommand> expected;
    };
    const Row rows[] = {
        {u"Model"_s, CodeCommand::Model},       {u"  /MODELS  "_s, CodeCommand::Model},
        {u"?"_s, CodeCommand::Help},            {u"/q"_s, CodeCommand::Exit},
        {u"undo-turn"_s, CodeCommand::Rewind},  {u"//help"_s, std::nullopt},
        {u""_s, std::nullopt},                  {u"model\n"_s, std::nullopt},
        {u"vantry"_s, CodeCommand::Vantry},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.text.toStdString());
        EXPECT_EQ(codeCommands::named(row.text), row.expected);
    }
    // fromRaw() is the strict counterpart of named(): it wants the exact spelling, so "Help" finds
    // nothing.
    EXPECT_EQ(codeCommands::fromRaw(u"code-review"_s), CodeCommand::CodeReview);
    EXPECT_EQ(codeCommands::fromRaw(u"Help"_s), std::nullopt);
    EXPECT_TRUE(codeCommands::reservedNames().contains(u"eli5"_s));
    for (const QString &word : {u"?"_s, u"q"_s, u"init"_s})
        EXPECT_TRUE(codeCommands::reservedNames().contains(word)) << word.toStdString();
    for (const QString &word : {u"initialize"_s, u"codeReview"_s})
        EXPECT_FALSE(codeCommands::reservedNames().contains(word)) << word.toStdString();
    // Which commands may run beside a task, and which call a model.
    const std::tuple<CodeCommand, bool, bool> kinds[] = {
        {CodeCommand::Btw, true, true},
        {CodeCommand::Voduzo, true, true},
        {CodeCommand::Plan, false, true},
        {CodeCommand::Undo, false, false},
    };
    for (const auto &[command, alongside, callsModel] : kinds) {
        SCOPED_TRACE(codeCommands::rawValue(command).toStdString());
        EXPECT_EQ(codeCommands::runsAlongside(command), alongside);
        EXPECT_EQ(codeCommands::callsModel(command), callsModel);
    }
    EXPECT_FALSE(codeCommands::reservedNames().contains(u"initialize"_s));
}

// Names that start with the typed letters come before names that merely contain them: "/rev" gives
// review and review-html, then code-review and security-review. Text without a slash, or with a
// blank after the name, gives no menu. mcp is left out for "/mc" and appears once its name is
// complete.
TEST(SlashCommandTest, MenuMatches)
{
    const QList<SlashCommand> all = SlashCommand::builtIns() + QList<SlashCommand>{SlashCommand::Connector{u"gmail"_s, u"Gmail"_s}};
    struct Row {
        QString text;
        QStringList expected;
    };
    const Row rows[] = {
        {u"/rev"_s, {u"review"_s, u"review-html"_s, u"code-review"_s, u"security-review"_s}},
        {u"/REV"_s, {u"review"_s, u"review-html"_s, u"code-review"_s, u"security-review"_s}},
        {u"/rev "_s, {}},
        {u"/ls"_s, {u"files"_s}},
        {u"/q"_s, {u"exit"_s}},
        {u"/cr"_s, {u"command-creation"_s}},
        {u"/mc"_s, {}},
        {u"/mcp"_s, {u"mcp"_s}},
        {u"help"_s, {}},
        {u"/gm"_s, {u"gmail"_s}},
        {u"/mai"_s, {u"gmail"_s}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.text.toStdString());
        EXPECT_EQ(ids(SlashCommand::matches(row.text, all)), row.expected);
    }
    // A lone slash lists the 76 built-ins without 15 that are held back, plus the one connector:
    // 62 entries.
    EXPECT_EQ(SlashCommand::matches(u"/"_s, all).size(), 76 - 15 + 1);
    EXPECT_EQ(SlashCommand(SlashCommand::Connector{u"gmail"_s, u"Gmail"_s}).summary(), u"Do this with Gmail, always"_s);
}

// exact() wants a complete name or short name. "/cr" runs code-review here, though the menu offers
// command-creation for the same letters.
TEST(SlashCommandTest, ExactAndArgument)
{
    const QList<SlashCommand> &all = SlashCommand::builtIns();
    struct Row {
        QString text;
        std::optional<CodeCommand> command;
        QString argument;
    };
    // Only a space ends the name, so "/help\tme" is neither a command nor has an argument. Spaces
    // around the argument are removed, but the line feed after "add note" stays.
    const Row rows[] = {
        {u"/cr fix it"_s, CodeCommand::CodeReview, u"fix it"_s},
        {u"  /Help me"_s, CodeCommand::Help, u"me"_s},
        {u"/help\tme"_s, std::nullopt, u""_s},
        {u"//help"_s, std::nullopt, u""_s},
        {u"   "_s, std::nullopt, u""_s},
        {u"/plan "_s, CodeCommand::Plan, u""_s},
        {u"/plan   build it  "_s, CodeCommand::Plan, u"build it"_s},
        {u"/memory add note\n"_s, CodeCommand::Memory, u"add note\n"_s},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.text.toStdString());
        const auto found = SlashCommand::exact(row.text, all);
        EXPECT_EQ(found ? found->builtIn() : std::nullopt, row.command);
        EXPECT_EQ(SlashCommand::argument(row.text), row.argument);
    }
}

} // namespace
