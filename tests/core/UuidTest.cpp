/*
 * Checks the text form of a UUID in both directions: uuidText writes upper case without braces,
 * and parseUuid takes either case but insists on the hyphenated layout.
 */
#include "core/Uuid.h"

#include <gtest/gtest.h>

TEST(Uuid, WritesThirtySixUpperCaseCharacters)
{
    const QUuid uuid = QUuid::fromString(QStringLiteral("{e621e1f8-c36c-495a-93fc-0c247a3e6e5f}"));
    EXPECT_EQ(uuidText(uuid), QStringLiteral("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"));
    const QUuid fresh = QUuid::createUuid();
    // 32 hexadecimal digits and 4 hyphens, with no braces.
    EXPECT_EQ(uuidText(fresh).size(), 36);
    EXPECT_EQ(parseUuid(uuidText(fresh)), fresh);
}

TEST(Uuid, ParsesOnlyTheHyphenatedForm)
{
    struct Row {
        const char *text;
        bool valid;
    };
    // The refused rows each break the form in one way, such as braces, missing hyphens, a space at
    // either end, a letter beyond F, an underscore for a hyphen or one digit too few.
    const Row rows[] = {
        {"E621E1F8-C36C-495A-93FC-0C247A3E6E5F", true},
        {"e621e1f8-c36c-495a-93fc-0c247a3e6e5f", true},
        {"e621E1f8-C36c-495a-93FC-0c247a3e6e5f", true},
        {"{E621E1F8-C36C-495A-93FC-0C247A3E6E5F}", false},
        {"E621E1F8C36C495A93FC0C247A3E6E5F", false},
        {" E621E1F8-C36C-495A-93FC-0C247A3E6E5F", false},
        {"E621E1F8-C36C-495A-93FC-0C247A3E6E5F ", false},
        {"G621E1F8-C36C-495A-93FC-0C247A3E6E5F", false},
        {"E621E1F8-C36C-495A-93FC_0C247A3E6E5F", false},
        {"E621E1F8-C36C-495A-93FC-0C247A3E6E5", false},
        {"", false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.text);
        const auto parsed = parseUuid(QString::fromLatin1(row.text));
        EXPECT_EQ(parsed.has_value(), row.valid);
        if (parsed) {
            // Writing the parsed value again gives upper case, whatever case was read.
            EXPECT_EQ(uuidText(*parsed), QString::fromLatin1(row.text).toUpper());
        }
    }
}
