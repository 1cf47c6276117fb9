/*
 * Checks two rules that turn text into an address. One puts an id into a path as a single encoded
 * segment, the other accepts or rejects a sign-in page address for a given host. Each test walks a
 * table of inputs and expected results, and traces the input so that a failure names its row.
 */
#include "team/WorkspaceRules.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(WorkspaceRulesTest, AnIdIsOneEncodedSegmentOrNoPath)
{
    // Reserved characters come out percent-encoded, so "a/b" becomes "a%2Fb" and cannot add a
    // second segment. "." and ".." give no path because URL resolution treats them as navigation,
    // while "..a" is an ordinary name.
    const std::pair<QString, std::optional<QString>> rows[] = {
        {u"m1"_s, u"/dev/mcp/m1"_s},
        {u"a/b"_s, u"/dev/mcp/a%2Fb"_s},
        {u"x?y#z"_s, u"/dev/mcp/x%3Fy%23z"_s},
        {u"a+b c"_s, u"/dev/mcp/a%2Bb%20c"_s},
        {u"..a"_s, u"/dev/mcp/..a"_s},
        {QString(), std::nullopt},
        {u"."_s, std::nullopt},
        {u".."_s, std::nullopt},
    };
    for (const auto &[id, path] : rows) {
        SCOPED_TRACE(id.toStdString());
        EXPECT_EQ(WorkspaceRules::segmentPath(u"/dev/mcp/", id), path);
    }
    // The text after the id is appended as it stands: its slash stays a slash, while the one
    // inside the id becomes %2F.
    EXPECT_EQ(WorkspaceRules::segmentPath(u"/dev/team/assignments/", u"a/b"_s, u"/dismiss"),
              u"/dev/team/assignments/a%2Fb/dismiss"_s);
}

TEST(WorkspaceRulesTest, OnlyTheSignInStartPageOnTheHostOpens)
{
    const QString host = u"auth.vantry.test"_s;
    // Scheme and host are compared case-sensitively, so "HTTPS" and "AUTH" are refused. A numeric
    // port and a query are allowed; a fragment is not.
    const std::pair<const char *, bool> rows[] = {
        {"https://auth.vantry.test/auth/mcp/higgsfield/start", true},
        {"https://auth.vantry.test/auth/mcp/higgsfield/start?state=a%20b&x=1", true},
        {"https://auth.vantry.test:8443/auth/mcp/higgsfield/start?state=1", true},
        {"http://auth.vantry.test/auth/mcp/higgsfield/start", false},
        {"HTTPS://auth.vantry.test/auth/mcp/higgsfield/start", false},
        {"https://AUTH.vantry.test/auth/mcp/higgsfield/start", false},
        {"https://other.test/auth/mcp/higgsfield/start", false},
        {"https://auth.vantry.test.evil.test/auth/mcp/higgsfield/start", false},
        {"https://auth.vantry.test/auth/mcp/higgsfield/start/", false},
        {"https://auth.vantry.test/auth/mcp/Higgsfield/start", false},
        {"https://auth.vantry.test/auth/mcp/./higgsfield/start", false},
        {"https://auth.vantry.test/auth/mcp/higgsfield/start#top", false},
        {"https://auth.vantry.test:x/auth/mcp/higgsfield/start", false},
        {"auth.vantry.test/auth/mcp/higgsfield/start", false},
        {"not a page", false},
        {"", false},
    };
    for (const auto &[address, opens] : rows) {
        SCOPED_TRACE(address);
        const auto page = WorkspaceRules::mcpSignInPage(QString::fromUtf8(address), host);
        EXPECT_EQ(page.has_value(), opens);
        if (page) {
            // Parsing must not rewrite an accepted address: %20 in the query has to come back as
            // %20.
            EXPECT_EQ(page->toString(QUrl::FullyEncoded), QString::fromUtf8(address));
        }
    }
}
