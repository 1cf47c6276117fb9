#include "team/TeamRules.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using TeamRules::MemberButtons;

TEST(TeamRulesTest, MemberRowButtons)
{
    const MemberButtons none;
    const MemberButtons makeMember{u"Make member"_s, u"member"_s, true};
    const MemberButtons makeAdmin{u"Make administrator"_s, u"admin"_s, true};
    const MemberButtons removeOnly{{}, {}, true};
    struct Row {
        const char *teamRole;
        const char *memberRole;
        MemberButtons buttons;
    };
    const Row rows[] = {
        {"owner", "owner", none},
        {"owner", "admin", makeMember},
        {"owner", "member", makeAdmin},
        {"owner", "guest", makeAdmin},
        {"admin", "owner", none},
        {"admin", "member", removeOnly},
        {"admin", "admin", none},
        {"admin", "guest", none},
        {"Owner", "member", removeOnly}, // roles compare exactly
        {"guest", "member", removeOnly},
        {"guest", "admin", none},
        {"owner", "Admin", makeAdmin},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.teamRole) + " / " + row.memberRole);
        EXPECT_EQ(TeamRules::memberButtons(QString::fromLatin1(row.teamRole), QString::fromLatin1(row.memberRole)),
                  row.buttons);
    }
}

TEST(TeamRulesTest, MemberLineSaysWhoHasNotSignedIn)
{
    const std::pair<qint64, QString> rows[] = {
        {1, u"ana@x.com · admin"_s},
        {0, u"ana@x.com · admin · awaiting sign-in"_s},
        {2, u"ana@x.com · admin · awaiting sign-in"_s},
        {-1, u"ana@x.com · admin · awaiting sign-in"_s},
    };
    for (const auto &[signedIn, line] : rows)
        EXPECT_EQ(TeamRules::memberLine({u"ana@x.com"_s, u"admin"_s, signedIn}), line) << signedIn;
}

TEST(TeamRulesTest, TheAddMembersFieldSplits)
{
    const std::pair<QString, QStringList> rows[] = {
        {u" a@x.com , b@x.com;c@x.com\n d@x.com "_s, {u"a@x.com"_s, u"b@x.com"_s, u"c@x.com"_s, u"d@x.com"_s}},
        {u"a@x.com,,b@x.com,"_s, {u"a@x.com"_s, u"b@x.com"_s}},
        {u"a@x.com;\n;b@x.com\t"_s, {u"a@x.com"_s, u"b@x.com"_s}},
        {u"b@x.com, a@x.com, b@x.com"_s, {u"b@x.com"_s, u"a@x.com"_s, u"b@x.com"_s}},
        {u"not an address"_s, {u"not an address"_s}},
        {QString(), {}},
        {u" , ;\n"_s, {}},
    };
    for (const auto &[typed, emails] : rows)
        EXPECT_EQ(TeamRules::splitEmails(typed), emails) << typed.toStdString();
}

TEST(TeamRulesTest, TheChosenMemberStaysWhileListed)
{
    const QList<DeveloperTeamPerson> people{{u"a@x.com"_s, u"owner"_s, 1}, {u"b@x.com"_s, u"member"_s, 0}};
    struct Row {
        const char *name;
        QString selected;
        QList<DeveloperTeamPerson> people;
        QString after;
    };
    const Row rows[] = {
        {"still listed", u"b@x.com"_s, people, u"b@x.com"_s},
        {"gone", u"c@x.com"_s, people, u"a@x.com"_s},
        {"none chosen", QString(), people, u"a@x.com"_s},
        {"other case", u"B@x.com"_s, people, u"a@x.com"_s},
        {"nobody listed", u"b@x.com"_s, {}, QString()},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(TeamRules::selectedMemberAfter(row.selected, row.people), row.after);
    }
}

TEST(TeamRulesTest, ChatPathsEncodeEachValueWhole)
{
    EXPECT_EQ(TeamRules::chatPath(u"a+b@x.com"_s, std::nullopt, 25), u"/dev/team/chats?email=a%2Bb%40x.com&after=25"_s);
    EXPECT_EQ(TeamRules::chatPath(u"a+b@x.com"_s, u"c/1&id=2"_s, 25),
              u"/dev/team/chats?email=a%2Bb%40x.com&id=c%2F1%26id%3D2"_s);
    EXPECT_EQ(TeamRules::chatPath(u"ana@x.com"_s, std::nullopt, 0), u"/dev/team/chats?email=ana%40x.com&after=0"_s);
    EXPECT_EQ(TeamRules::chatsTitle(u"ana@x.com"_s, true), u"ana@x.com — read only (no synced team chats)"_s);
    EXPECT_EQ(TeamRules::chatsTitle(u"ana@x.com"_s, false), u"ana@x.com — read only"_s);
    EXPECT_EQ(TeamRules::chatLabel(QString()), u"Untitled chat"_s);
    EXPECT_EQ(TeamRules::chatLabel(u"Plan"_s), u"Plan"_s);
}

TEST(TeamRulesTest, TranscriptOfOneChat)
{
    const std::pair<const char *, QString> rows[] = {
        {R"({"chat":{"messages":[{"role":"user","text":"Hi"},{"role":"assistant","text":"Hello\nthere"}]}})",
         u"user: Hi\n\nassistant: Hello\nthere"_s},
        {R"({"chat":{"messages":[{"role":"user"},{"text":"x","role":7}]}})", u"user: \n\n: x"_s},
        {R"({"chat":{"messages":[{"role":"user","text":"Hi"}, "junk"]}})", QString()},
        {R"({"chat":{"messages":[]}})", QString()},
        {R"({"chat":{}})", QString()},
        {R"({"chat":[]})", QString()},
        {R"({})", QString()},
    };
    for (const auto &[reply, text] : rows)
        EXPECT_EQ(TeamRules::transcript(QJsonDocument::fromJson(reply).object()), text) << reply;
}

TEST(TeamRulesTest, OnlyAnHttpsPageWithoutCredentialsOpens)
{
    const std::pair<const char *, bool> rows[] = {
        {"https://github.com/login/oauth/authorize?client_id=1", true},
        {"http://github.com/login/oauth/authorize", false},
        {"https://user@github.com/login", false},
        {"https://user:secret@github.com/login", false},
        {"vantry://connected?app=github", false},
        {"", false},
    };
    for (const auto &[page, opens] : rows)
        EXPECT_EQ(TeamRules::connectorPageAccepted(QUrl(QString::fromLatin1(page))), opens) << page;
}
