/*
 * Pins the exact wording and kind of the errors that tools hand back, so that a changed sentence
 * shows up as a failing test. The first test builds one error of each listed kind and compares its
 * kind, its description and its what() text with literals. The second feeds the factories
 * arguments at the edges: empty, blank, fractional, singular and overlong. Errors are built
 * directly and no tool runs, so the rows depend neither on each other nor on their order.
 */
#include "agents/ToolError.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
// One expected error. The name serves only the failure messages, and text is the whole sentence
// written out by hand, so the expectation doesn't come from the code under test.
struct Row {
    const char *name;
    ToolError error;
    ToolError::Kind kind;
    QString text;
};

// Kind and text stand side by side in each row, so an error with the right words under the wrong
// kind fails too. A new factory needs a row here and a higher count below.
TEST(ToolError, EveryCaseHasItsExactText)
{
    using K = ToolError::Kind;
    // Some rows show how an argument is changed on its way into the sentence. The script's message
    // loses its outer blanks and line break, while the private path keeps its leading blank and
    // has its line break written as a backslash and an n. The short target "let x = 1" gets an
    // ellipsis too, so the ellipsis is no sign that something was cut.
    const Row rows[] = {
        {"targetNotFound", ToolError::targetNotFound(u"let x = 1"_s), K::TargetNotFound,
         u"Target text not found in file: \"let x = 1\u2026\""_s},
        {"scriptFailed", ToolError::scriptFailed(u"  execution error: -1728\n"_s), K::ScriptFailed,
         u"AppleScript error: execution error: -1728"_s},
        {"outsideWorkspace", ToolError::outsideWorkspace(u"/home/a/proj"_s), K::OutsideWorkspace,
         u"That path is outside the Voduzo folder (/home/a/proj). Only files inside it can be read or edited."_s},
        // The path as given, blanks and all, escaped.
        {"privateFile", ToolError::privateFile(u" .ssh/config\n"_s), K::PrivateFile,
         u" .ssh/config\\n holds sign-ins or keys, so it can't be read or changed here. If the user needs something from it, they can paste it themselves."_s},
        {"protectedFile", ToolError::protectedFile(u".zshrc"_s, u"Files here start programs when you log in."_s),
         K::ProtectedFile,
         u"Changing .zshrc needs the user's approval, and there is nowhere to ask. Files here start programs when you log in. Describe the change instead."_s},
        {"notText", ToolError::notText(u"logo.png"_s), K::NotText, u"logo.png is not a UTF-8 text file."_s},
        {"notFound", ToolError::notFound(u"src/missing"_s), K::NotFound, u"Nothing found at src/missing."_s},
        {"editDeclined", ToolError::editDeclined(u"main.cpp"_s), K::EditDeclined,
         u"The user declined this change to main.cpp. Do not retry it; ask what they would like instead."_s},
        {"changeTooLong", ToolError::changeTooLong(u"main.cpp"_s), K::ChangeTooLong,
         u"This change to main.cpp is too long to show the user in full for approval. Make it as several smaller edits."_s},
        {"changedWhileWaiting", ToolError::changedWhileWaiting(u"main.cpp"_s), K::ChangedWhileWaiting,
         u"main.cpp changed while this change was waiting for approval, so nothing was written. Read it again and redo the edit on what is there now."_s},
        {"scriptTimedOut", ToolError::scriptTimedOut(std::chrono::seconds(180)), K::ScriptTimedOut,
         u"The script was still running after 180 seconds, so it was stopped. Anything it did before then has already happened."_s},
        {"isFolder", ToolError::isFolder(u"src/lib"_s), K::IsFolder,
         u"src/lib is a folder, not a file. Give the path of the file to write, inside it."_s},
        {"invalidArguments", ToolError::invalidArguments(), K::InvalidArguments,
         u"Invalid or missing tool arguments."_s},
        {"noWorkspace", ToolError::noWorkspace(), K::NoWorkspace,
         u"No Voduzo folder is chosen. Ask the user to choose one from the + menu (Voduzo folder\u2026)."_s},
        {"readOnly", ToolError::readOnly(), K::ReadOnly,
         u"The sandbox is read-only (/sandbox), so files cannot be changed. Describe the change instead."_s},
        {"editNeedsApproval", ToolError::editNeedsApproval(), K::EditNeedsApproval,
         u"File changes need the user's approval (/sandbox ask), and there is nowhere to ask. Describe the change instead."_s},
        {"gitFolder", ToolError::gitFolder(), K::GitFolder,
         u"Files inside .git cannot be changed. Use git through the user instead."_s},
        {"scriptTooLong", ToolError::scriptTooLong(), K::ScriptTooLong,
         u"That script is too long to show the user in full for approval. Split it into shorter scripts."_s},
        {"tooLargeToChange", ToolError::tooLargeToChange(u"dump.sql"_s), K::TooLargeToChange,
         u"dump.sql is larger than 10 MB, too large to change with these tools. Leave it as it is or ask the user "
         u"to change it."_s},
    };
    // Fails when a row is added or dropped without changing the number. It counts rows, not the
    // members of Kind, so a new kind has to be given its row by hand.
    ASSERT_EQ(std::size(rows), 19u);
    for (const Row &row : rows) {
        // The checks below are the same lines for every row, so a failure could not be told apart
        // without the row's name.
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.error.errorDescription(), row.text);
        EXPECT_EQ(row.error.kind(), row.kind);
        // what() has to carry the same sentence in UTF-8, where the ellipsis takes three bytes.
        // The contents are compared, not the pointers.
        EXPECT_STREQ(row.error.what(), row.text.toUtf8().constData());
        // The only character outside ASCII is the ellipsis.
        for (const QChar c : row.error.errorDescription())
            EXPECT_TRUE(c.unicode() < 0x80 || c.unicode() == 0x2026) << row.name;
    }
}

TEST(ToolError, PayloadEdges)
{
    // An empty target still yields the quotes with the ellipsis between them.
    EXPECT_EQ(ToolError::targetNotFound(QString()).errorDescription(),
              u"Target text not found in file: \"\u2026\""_s);
    // Blanks are trimmed from the message, not from the finished sentence: the space after the
    // colon stays although nothing follows it.
    EXPECT_EQ(ToolError::scriptFailed(u" \n\t"_s).errorDescription(), u"AppleScript error: "_s);
    // A limit that is no whole number of seconds is said as it is, and one second is one.
    EXPECT_EQ(ToolError::scriptTimedOut(std::chrono::milliseconds(1500)).errorDescription(),
              u"The script was still running after 1.5 seconds, so it was stopped. Anything it did before then has "
              "already happened."_s);
    EXPECT_EQ(ToolError::scriptTimedOut(std::chrono::seconds(1)).errorDescription(),
              u"The script was still running after 1 second, so it was stopped. Anything it did before then has "
              "already happened."_s);
    // A file changed while nobody was asked is the same case, said without the approval.
    const ToolError meanwhile = ToolError::changedMeanwhile(u"main.cpp"_s);
    // Code that branches on kind() treats both situations alike; only the words differ.
    EXPECT_EQ(meanwhile.kind(), ToolError::Kind::ChangedWhileWaiting);
    EXPECT_EQ(meanwhile.errorDescription(), u"main.cpp changed meanwhile, so nothing was written. Read it again and "
                                            "redo the edit on what is there now."_s);

    // The target is cut to its first 60 characters, counted as a reader sees them: an emoji with a
    // skin tone is one character, not four code units.
    const QString waving = u"\U0001F44B\U0001F3FD"_s;
    // One character over the limit: 61 hands of four code units each make 244 units, of which 240
    // stay. A cut after 60 code units would leave just 15 hands.
    QString target;
    for (int i = 0; i < 61; ++i)
        target += waving;
    QString expected;
    for (int i = 0; i < 60; ++i)
        expected += waving;
    EXPECT_EQ(ToolError::targetNotFound(target).errorDescription(),
              u"Target text not found in file: \""_s + expected + u"\u2026\""_s);
    // Here each character is one code unit, so both ways of counting agree: 75 go in and 60 stay.
    EXPECT_EQ(ToolError::targetNotFound(QString(75, u'x')).errorDescription(),
              u"Target text not found in file: \""_s + QString(60, u'x') + u"\u2026\""_s);
}
} // namespace
