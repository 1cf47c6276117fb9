/*
 * Covers making a slash command from an AI model's reply: cleaning the name, reading the JSON
 * object out of surrounding chatter, and turning bad replies into messages for the user. Names
 * already in use are passed to the parser, which picks a free one by adding a number. The last
 * test checks the prompt that asks the model for such a reply.
 */
#include "commands/CommandCreation.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

TEST(CommandCreationTest, CleanName)
{
    // Letters are lowered and each run of other characters becomes one hyphen, with none left at
    // the ends. In "Résumé tool" the last é and the space form one run, giving r-sum-tool. The
    // long row shows that cutting for length leaves no hyphen behind: a to w are 23 characters,
    // and the hyphen after them goes.
    const std::pair<QString, QString> rows[] = {
        {u"My Cool_Command!"_s, u"my-cool-command"_s},
        {u"/fix   tests/"_s, u"fix-tests"_s},
        {u"Résumé tool"_s, u"r-sum-tool"_s},
        // Decomposed accents: each letter with its mark is one character.
        {u"Re\u0301sume\u0301 tool"_s, u"r-sum-tool"_s},
        {u"---a---b---"_s, u"a-b"_s},
        {u"abcdefghijklmnopqrstuvw-xyz"_s, u"abcdefghijklmnopqrstuvw"_s},
        {u"?!., ;"_s, u""_s},
    };
    for (const auto &[input, expected] : rows) {
        SCOPED_TRACE(input.toStdString());
        EXPECT_EQ(CommandCreation::cleanName(input), expected);
    }
}

// Returns an empty string when parsing succeeds, so a row that expects a message also fails if
// nothing is thrown.
QString parseError(const QString &reply, const QSet<QString> &taken = {})
{
    try {
        (void)CommandCreation::parse(reply, taken);
    } catch (const CommandCreation::CreationError &error) {
        return error.errorDescription();
    }
    return {};
}

TEST(CommandCreationTest, ParseReadsTheObjectBetweenTheOuterBraces)
{
    const QString reply = u"Here it is:\n```json\n{\"name\": \"help\", \"summary\": \"Tidy\", \"needs_argument\": \"yes\", "
                          "\"instructions\": \"Tidy the code.\"}\n```"_s;
    // "help" belongs to a built-in command and "help-2" is taken, so the number moves on to 3. The
    // text "yes" counts as true for needs_argument, which in turn selects the default placeholder.
    const CustomCommand command = CommandCreation::parse(reply, {u"help-2"_s});
    EXPECT_EQ(command.name, u"help-3"_s);
    EXPECT_EQ(command.summary, u"Tidy"_s);
    EXPECT_TRUE(command.needsArgument);
    EXPECT_EQ(command.placeholder, u"Add details…"_s);

    // A missing summary gets a stock one, and a command without an argument gets the other
    // placeholder.
    const CustomCommand alone = CommandCreation::parse(
        u"{\"name\": \"gmail\", \"needs_argument\": false, \"instructions\": \"Go.\"}"_s, {u"gmail"_s});
    EXPECT_EQ(alone.name, u"gmail-2"_s);
    EXPECT_EQ(alone.summary, u"Custom command"_s);
    EXPECT_EQ(alone.placeholder, u"Press return"_s);
}

TEST(CommandCreationTest, ParseFailures)
{
    const QString unreadable = u"The command could not be made from that reply. Try describing it again."_s;
    // The span from the first brace to the last holds two objects here, which is not valid JSON.
    EXPECT_EQ(parseError(u"{\"name\": \"a\"} {\"name\": \"b\"}"_s), unreadable);
    EXPECT_EQ(parseError(u"no object"_s), unreadable);
    EXPECT_EQ(parseError(u"{\"name\": \"fine\", \"instructions\": \"   \"}"_s), unreadable);
    // An empty name is how the model refuses, and its summary is then passed on as the reason.
    EXPECT_EQ(parseError(u"{\"name\": \"\", \"summary\": \"I cannot do that\"}"_s),
              u"That command could not be made: I cannot do that"_s);
    EXPECT_EQ(parseError(u"{\"name\": \"\"}"_s), u"That command could not be made: no name was given."_s);
}

TEST(CommandCreationTest, PromptNamesTheReservedWordsInOrderAndAppleScriptOnlyWhereItRuns)
{
    for (const bool appleScript : {true, false}) {
        SCOPED_TRACE(appleScript);
        const QString prompt = CommandCreation::systemPrompt(appleScript);
        EXPECT_TRUE(prompt.contains(u"Do not use: ?, accent, add-dir, again, "_s));
        EXPECT_TRUE(prompt.endsWith(u"with \"name\": \"\" and the reason in \"summary\"."_s));
        // The count is the same for both variants, so leaving out AppleScript changes wording
        // inside a line and removes no line.
        EXPECT_EQ(prompt.count(u'\n'), 15);
        EXPECT_EQ(prompt.contains(u"run AppleScript (the user approves each script), and use apps"_s), appleScript);
        EXPECT_EQ(prompt.contains(u"AppleScript"_s), appleScript);
    }
    EXPECT_TRUE(CommandCreation::systemPrompt(false).contains(
        u"edit files in the user's chosen project folder and use apps the user has connected"_s));
}

} // namespace
