// The exact texts of /doctor, /bug, /feedback, /update, /terminal-setup and /connectors.
#include "commands/HelpDeskReplies.h"

#include "EnglishLocale.h"

#include "platform/HomeFolder.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using HelpDeskReplies::Check;

namespace {

TEST(HelpDeskReplies, HealthAddressDropsATrailingV1)
{
    // Only one "/v1" at the very end is removed before "/health" is added: "/v1/v1" keeps its
    // first part, and "/v2" is left alone. An empty address gives no URL at all, not a bare
    // "/health".
    const std::pair<QString, std::optional<QString>> rows[] = {
        {u""_s, std::nullopt},
        {u"https://api.vantry.app"_s, u"https://api.vantry.app/health"_s},
        {u"https://api.vantry.app/v1"_s, u"https://api.vantry.app/health"_s},
        {u"https://api.vantry.app/v1/v1"_s, u"https://api.vantry.app/v1/health"_s},
        {u"https://api.vantry.app/v2"_s, u"https://api.vantry.app/v2/health"_s},
    };
    for (const auto &[address, expected] : rows) {
        SCOPED_TRACE(address.toStdString());
        const auto url = HelpDeskReplies::healthURL(address);
        // The comparison is made on text so that a failure is readable. The explicit optional
        // gives both branches one type and keeps a missing URL distinct from an empty one.
        EXPECT_EQ(url ? std::optional<QString>(url->toString()) : std::nullopt, expected);
    }
}

TEST(HelpDeskReplies, EachCheckSaysWhatItFound)
{
    // Must come before the table, because the replies are built while the rows are initialised;
    // the row with 1,234 chats needs the comma.
    EnglishLocale english;
    const QString home = HomeFolder::real();
    const QUrl health(u"https://127.0.0.1:8443/health"_s);
    struct Row {
        const char *name;
        Check check;
        Check expected;
    };
    // A few rules are easy to break here. An empty account address counts as a missing one and
    // falls back to the provider's name. A server is healthy on status 200 unless the body holds
    // "ok" as a real false: an empty body or the text "no" still passes, but 503 fails even with
    // "ok" true. A folder outside a repository is no problem, while a missing git is. A connector
    // error wins over the count passed with it, and hidden terminal chats are reported without
    // their number.
    const Row rows[] = {
        {"signed in with an address", HelpDeskReplies::signedIn(true, u"ana@example.com"_s, false),
         {u"Signed in"_s, true, u"ana@example.com"_s}},
        {"Google without an address", HelpDeskReplies::signedIn(true, std::nullopt, false),
         {u"Signed in"_s, true, u"with Google"_s}},
        {"Microsoft without an address", HelpDeskReplies::signedIn(true, u""_s, true),
         {u"Signed in"_s, true, u"with Microsoft"_s}},
        {"not signed in", HelpDeskReplies::signedIn(false, std::nullopt, false),
         {u"Signed in"_s, false, u"not signed in — /login"_s}},
        {"no server, no own key", HelpDeskReplies::serverWithoutAddress({}),
         {u"Server"_s, false, u"this build has no way to reach a model"_s}},
        {"no server, own keys", HelpDeskReplies::serverWithoutAddress({u"Anthropic"_s, u"OpenRouter"_s}),
         {u"Server"_s, true, u"this build talks to Anthropic, OpenRouter directly"_s}},
        {"healthy", HelpDeskReplies::serverAnswered(health, 200, R"({"ok":true})"),
         {u"Server"_s, true, u"127.0.0.1"_s}},
        {"empty 200", HelpDeskReplies::serverAnswered(health, 200, ""), {u"Server"_s, true, u"127.0.0.1"_s}},
        {"ok as text counts as true", HelpDeskReplies::serverAnswered(health, 200, R"({"ok":"no"})"),
         {u"Server"_s, true, u"127.0.0.1"_s}},
        {"ok false", HelpDeskReplies::serverAnswered(health, 200, R"({"ok":false})"),
         {u"Server"_s, false, u"127.0.0.1"_s}},
        {"503", HelpDeskReplies::serverAnswered(health, 503, R"({"ok":true})"), {u"Server"_s, false, u"127.0.0.1"_s}},
        {"refused", HelpDeskReplies::serverFailed(u"Connection refused"_s),
         {u"Server"_s, false, u"Connection refused"_s}},
        {"no folder", HelpDeskReplies::voduzoFolder(std::nullopt, false, false),
         {u"Voduzo folder"_s, false, u"none chosen — + menu, Voduzo folder…"_s}},
        {"a folder at home", HelpDeskReplies::voduzoFolder(home + u"/work/app"_s, true, true),
         {u"Voduzo folder"_s, true, u"~/work/app"_s}},
        {"read only", HelpDeskReplies::voduzoFolder(u"/srv/app"_s, true, false),
         {u"Voduzo folder"_s, true, u"/srv/app (read only)"_s}},
        {"unreadable", HelpDeskReplies::voduzoFolder(u"/srv/app"_s, false, false),
         {u"Voduzo folder"_s, false, u"/srv/app — can't be read; choose it again"_s}},
        {"a repository", HelpDeskReplies::git(HelpDeskReplies::GitProbe::Repository),
         {u"Git"_s, true, u"this folder is a repository"_s}},
        {"no repository", HelpDeskReplies::git(HelpDeskReplies::GitProbe::NotRepository),
         {u"Git"_s, true, u"not a repository (/diff and reviews use this chat's changes)"_s}},
        {"git not installed", HelpDeskReplies::git(HelpDeskReplies::GitProbe::NotInstalled),
         {u"Git"_s, false, u"git was not found (/diff and reviews use this chat's changes)"_s}},
        {"connectors failed", HelpDeskReplies::connectors(u"Connectors need the Vantry server."_s, 2),
         {u"Connectors"_s, false, u"Connectors need the Vantry server."_s}},
        {"none connected", HelpDeskReplies::connectors(std::nullopt, 0),
         {u"Connectors"_s, true, u"none connected (/connectors)"_s}},
        {"two connected", HelpDeskReplies::connectors(std::nullopt, 2), {u"Connectors"_s, true, u"2 connected"_s}},
        {"terminal chats hidden", HelpDeskReplies::terminalChats(true, 4),
         {u"Terminal chats"_s, true, u"not shown yet — “Show terminal chats…” in the sidebar"_s}},
        {"one terminal chat", HelpDeskReplies::terminalChats(false, 1), {u"Terminal chats"_s, true, u"1 chat"_s}},
        {"many terminal chats", HelpDeskReplies::terminalChats(false, 1234),
         {u"Terminal chats"_s, true, u"1,234 chats"_s}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Compares label, outcome and detail together, so a right text with the wrong tick still
        // fails.
        EXPECT_EQ(row.check, row.expected);
    }

    // The extra parentheses are needed: the preprocessor would otherwise take the commas inside
    // the braces as further macro arguments.
    EXPECT_EQ(HelpDeskReplies::models(R"({"keyConfigured":false})"),
              (Check{u"Models"_s, false, u"the server has no model key"_s}));
    EXPECT_EQ(HelpDeskReplies::models(R"({"keyConfigured":true})"), (Check{u"Models"_s, true, u"available"_s}));
    // Only a real boolean gives a verdict. Text in its place, or an empty body as in the next
    // line, yields no check, which differs from a failed one: nothing is known, so nothing is
    // reported.
    EXPECT_EQ(HelpDeskReplies::models(R"({"keyConfigured":"yes"})"), std::nullopt);
    EXPECT_EQ(HelpDeskReplies::models(""), std::nullopt);
}

TEST(HelpDeskReplies, DoctorCountsItsProblems)
{
    EnglishLocale english;
    const Check good{u"Git"_s, true, u"this folder is a repository"_s};
    const Check bad{u"Server"_s, false, u"127.0.0.1"_s};
    // With no failed check the heading says "all good" and gives no number.
    EXPECT_EQ(HelpDeskReplies::doctorReport({good}),
              u"**Doctor: all good**\n\n- ✓ **Git** — this folder is a repository"_s);
    // The failed check comes first because it was passed first; the report keeps the caller's
    // order. One failure takes the singular "problem", and the passing check is listed but not
    // counted.
    EXPECT_EQ(HelpDeskReplies::doctorReport({bad, good}),
              u"**Doctor: 1 problem**\n\n- ✗ **Server** — 127.0.0.1\n- ✓ **Git** — this folder is a repository"_s);
    EXPECT_TRUE(HelpDeskReplies::doctorReport({bad, bad}).startsWith(u"**Doctor: 2 problems**\n\n"_s));
}

TEST(HelpDeskReplies, BugReportHoldsVersionsSettingsAndChecks)
{
    const QList<Check> checks{{u"Signed in"_s, true, u"with Google"_s}, {u"Server"_s, false, u"127.0.0.1"_s}};
    // Filled by position: version, system, model, effort, sandbox, last error and the user's own
    // words. Five of them are plain strings, so two swapped values would compile and show only in
    // the expected text below. The last two start out missing and empty to bring up their
    // fallbacks.
    HelpDeskReplies::BugFacts facts{u"1.2 (34)"_s, u"Debian GNU/Linux 12 (bookworm)"_s, u"openai/gpt-oss-120b"_s,
                                    u"default"_s, u"auto"_s, std::nullopt, QString()};
    const QString body = HelpDeskReplies::bugBody(facts, checks);
    // A missing error reads "none" and an empty description leaves a line for the user to fill in.
    // The check marks are padded to five columns, "ok" with three spaces and "FAIL" with one, so
    // the labels line up in plain text mail. The pieces join into one literal, so the u in front
    // and the _s at the end apply to the whole.
    EXPECT_EQ(body, u"Vantry app bug report\n"
                    "Version: 1.2 (34) · direct download\n"
                    "OS: Debian GNU/Linux 12 (bookworm)\n"
                    "Model: openai/gpt-oss-120b, effort default, sandbox auto\n"
                    "Last error: none\n"
                    "\n"
                    "What happened:\n"
                    "(please describe it here)\n"
                    "\n"
                    "Checks:\n"
                    "ok   Signed in: with Google\n"
                    "FAIL Server: 127.0.0.1\n"
                    "\n"
                    "No sign-in token, conversation or file contents are included.\n"_s);
    // Reuses the same facts with the two optional parts filled, so only the lines that depend on
    // them need checking.
    facts.text = u"It froze."_s;
    facts.lastError = u"Stopped."_s;
    const QString described = HelpDeskReplies::bugBody(facts, checks);
    EXPECT_TRUE(described.contains(u"\nLast error: Stopped.\n"_s));
    EXPECT_TRUE(described.contains(u"\nWhat happened:\nIt froze.\n"_s));

    // The body already ends in a line feed and the reply adds one before the closing fence, which
    // explains the blank line inside the expected block.
    EXPECT_EQ(HelpDeskReplies::bugReply(u"help@vantry.app"_s, u"body\n"_s),
              u"**Bug report**\n\nAn email to help@vantry.app is open with this report — add what you were doing and "
              "send it. It holds versions and check results only. If no email opened, copy it from here:\n\n```text\n"
              "body\n\n```"_s);
}

TEST(HelpDeskReplies, FixedTexts)
{
    // The same block must appear in the plain install reply and in the three terminal replies, so
    // it is written once; a change to the command then needs one edit here.
    const QString curl = u"```sh\ncurl -fsSL https://vantry.app/install.sh | bash\n```"_s;
    // The terminal replies differ by what is known. Sandboxed, the app can't tell whether the tool
    // is installed and offers the command for both cases; missing adds how to start it; found
    // lists path, version and chats, with "unknown" for a version that couldn't be had. For
    // refreshed connectors an error wins over the names given with it, and an empty list reads
    // "none yet".
    const std::pair<QString, QString> rows[] = {
        {HelpDeskReplies::feedbackReply(u"help@vantry.app"_s),
         u"An email to help@vantry.app is open — every message is read. For something broken, /bug writes a report "
         "you can send."_s},
        {HelpDeskReplies::updateReply(),
         u"Opening the download page. Install the new version over this one; your chats and settings are kept."_s},
        {HelpDeskReplies::installCommand(u"https://vantry.app/install.sh"_s), curl},
        {HelpDeskReplies::terminalSandboxed(u"https://vantry.app/install.sh"_s),
         u"**Terminal**\n\nThis version of Vantry can't look outside its own folder, so it can't tell whether the "
         "terminal app is installed. To install it, or to update it, run this in a terminal:\n\n"_s + curl},
        {HelpDeskReplies::terminalMissing(u"https://vantry.app/install.sh"_s),
         u"**Terminal**\n\nThe Vantry terminal app isn't installed. It runs the same agent in a terminal, with the same "
         "commands and chats. To install it, run this in a terminal:\n\n"_s + curl
             + u"\n\nThen type `vantry` in a project folder."_s},
        {HelpDeskReplies::terminalFound(u"~/.local/bin/vantry"_s, std::nullopt, u"~/.vantry/conversations"_s,
                                        u"https://vantry.app/install.sh"_s),
         u"**Terminal**\n\n- Installed: ~/.local/bin/vantry\n- Version: unknown\n- Chats: ~/.vantry/conversations, "
         "listed in the sidebar here\n\nType `vantry` in a project folder to start it. Running the installer again "
         "updates it:\n\n"_s + curl},
        {HelpDeskReplies::connectorsWhichApp(), u"Which app? /connectors add gmail"_s},
        {HelpDeskReplies::connectorSignInStarted(u"gmail"_s),
         u"Finish signing in to gmail in your browser. It shows as connected in /connectors once that is done."_s},
        {HelpDeskReplies::connectorSignInFailed(u"gmail"_s, u"Not on your plan."_s),
         u"Couldn't start the gmail sign-in: Not on your plan."_s},
        {HelpDeskReplies::connectorsRefreshed(std::nullopt, {u"Gmail"_s, u"Slack"_s}),
         u"Connected apps refreshed: Gmail, Slack."_s},
        {HelpDeskReplies::connectorsRefreshed(std::nullopt, {}), u"Connected apps refreshed: none yet."_s},
        {HelpDeskReplies::connectorsRefreshed(u"Down."_s, {u"Gmail"_s}), u"Couldn't refresh your apps: Down."_s},
    };
    // Rows have no names here, since a failure prints both texts and that is enough to find the
    // row.
    for (const auto &[text, expected] : rows)
        EXPECT_EQ(text, expected);
}

} // namespace
