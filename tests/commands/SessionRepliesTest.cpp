/*
 * Pins the exact texts that SessionReplies builds for the commands about a session: effort,
 * account, model, status, stats, cost, version and tasks. The tests call plain functions with
 * made-up values and compare the replies word for word, so a changed dash or line break is a
 * failure. Cases sit in tables, and the name of a row goes into SCOPED_TRACE, which tells a
 * failing row from its neighbours. Where time matters the tests pass in a fixed moment, and where
 * digit grouping matters they hold an EnglishLocale object.
 */
#include "commands/SessionReplies.h"

#include "EnglishLocale.h"
#include "platform/HomeFolder.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using SessionReplies::Account;
using SessionReplies::EffortChange;
using Status = CodeSession::TaskRecord::Status;

namespace {

// One reply and the text it must equal. The actual text is computed while the table is built, so
// the calls for all rows run before the first comparison.
struct TextRow {
    const char *name;
    QString actual;
    QString expected;
};

// Uses EXPECT rather than ASSERT, so one wrong text does not hide the rows after it.
void expectRows(const QList<TextRow> &rows)
{
    for (const TextRow &row : rows) {
        SCOPED_TRACE(row.name);
        // Converted to std::string so that a mismatch is printed as readable text.
        EXPECT_EQ(row.actual.toStdString(), row.expected.toStdString());
    }
}

// Closes both replies to an empty argument. It names five words, while the reply to an unknown
// word lists seven, with minimal and xhigh among them.
const QString effortHelp = u"Change it: /effort low, medium, high, max or auto"_s;

// Distance is counted in steps along Minimal, Low, Medium, High, XHigh, Max. With Low, High and
// Max on offer, XHigh is one step from both High and Max, and the lower one, High, wins.
TEST(SessionReplies, NearestEffortPrefersTheLowerOfTwoEquallyNearLevels)
{
    using E = ReasoningEffort;
    // The offered levels are listed from low to high in these rows, and at least one is present. A
    // request outside the offered range ends at its nearest edge: Minimal becomes Low, and Max
    // becomes High where High is the top.
    const struct {
        const char *name;
        QList<E> offered;
        E requested;
        E nearest;
    } rows[] = {
        {"offered as asked", {E::Low, E::Medium, E::High, E::XHigh, E::Max}, E::XHigh, E::XHigh},
        {"below the lowest", {E::Low, E::Medium, E::High, E::XHigh, E::Max}, E::Minimal, E::Low},
        {"above the highest", {E::Low, E::Medium, E::High}, E::Max, E::High},
        {"one step up", {E::High, E::XHigh}, E::Medium, E::High},
        {"tie between high and max", {E::Low, E::High, E::Max}, E::XHigh, E::High},
        {"tie between low and high", {E::Low, E::High, E::Max}, E::Medium, E::Low},
        {"one level only", {E::High}, E::Minimal, E::High},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(SessionReplies::nearestEffort(row.offered, row.requested), row.nearest);
    }
}

// Covers the path from the typed argument to an action, a level and a reply. Only the first word
// counts, in any case, so "HIGH now" stores High. A level the model lacks is replaced by its
// nearest, and the reply then says so instead of confirming the requested one.
TEST(SessionReplies, EffortWordsAndWhatTheyChange)
{
    using A = EffortChange::Action;
    const struct {
        const char *name;
        // Words are split at spaces only: "high\tnow" stays one word, matches no level and is
        // refused, while the blanks around "  AUTO  " are dropped.
        QString argument;
        AIModel model;
        // The level in force before the command. The reply to an empty argument shows it, or
        // "auto" when there is none. The reply to auto ignores it: Claude Opus 5.5 has Low
        // selected here, yet the text names the model's default, High.
        std::optional<ReasoningEffort> selected;
        A action;
        // Empty for the actions Nothing and Auto, which have no level to store.
        std::optional<ReasoningEffort> stored;
        QString reply;
    } rows[] = {
        {"no word, with levels", u""_s, AIModel::GptOSS120B, ReasoningEffort::Medium, A::Nothing, std::nullopt,
         u"**Effort: Medium**\n\nChatGPT oss 120b takes low, medium, high.\n\n"_s + effortHelp},
        {"no word, without levels", u""_s, AIModel::DeepSeekR1, std::nullopt, A::Nothing, std::nullopt,
         u"**Effort: auto**\n\nDeepSeek R1 0528 has no levels (it decides itself).\n\n"_s + effortHelp},
        {"HIGH now", u"HIGH now"_s, AIModel::GptOSS120B, ReasoningEffort::Medium, A::Store, ReasoningEffort::High,
         u"Effort set to High for ChatGPT oss 120b."_s},
        {"turbo", u"turbo"_s, AIModel::GptOSS120B, ReasoningEffort::Medium, A::Nothing, std::nullopt,
         u"Effort must be one of: auto, minimal, low, medium, high, xhigh, max."_s},
        {"medium on high and xhigh", u"medium"_s, AIModel::DeepSeekV4Flash, ReasoningEffort::High, A::Store,
         ReasoningEffort::High, u"DeepSeek V4 Flash doesn't offer Medium, so it gets High, its nearest."_s},
        {"xhigh on low, high and max", u"xhigh"_s, AIModel::DeepSeekV41Flash, ReasoningEffort::High, A::Store,
         ReasoningEffort::High, u"DeepSeek V4.1 Flash doesn't offer Extra high, so it gets High, its nearest."_s},
        {"minimal on low to max", u"minimal"_s, AIModel::ClaudeOpus55, ReasoningEffort::High, A::Store,
         ReasoningEffort::Low, u"Claude Opus 5.5 doesn't offer Minimal, so it gets Low, its nearest."_s},
        {"max without levels", u"max"_s, AIModel::DeepSeekR1, std::nullopt, A::Nothing, std::nullopt,
         u"DeepSeek R1 0528 has no effort control, so there is nothing to set. Pick a model that has one with /model."_s},
        {"auto on Vor", u"auto"_s, AIModel::Mix, std::nullopt, A::Auto, std::nullopt,
         u"Effort is auto: Vor uses its own default."_s},
        {"AUTO with a default", u"  AUTO  "_s, AIModel::ClaudeOpus55, ReasoningEffort::Low, A::Auto, std::nullopt,
         u"Effort is auto: Claude Opus 5.5 uses its own default (High)."_s},
        {"a tab is no separator", u"high\tnow"_s, AIModel::GptOSS120B, ReasoningEffort::Medium, A::Nothing,
         std::nullopt, u"Effort must be one of: auto, minimal, low, medium, high, xhigh, max."_s},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const EffortChange change = SessionReplies::effort(row.argument, row.model, row.selected);
        EXPECT_EQ(change.action, row.action);
        // For rows that store nothing the content of level is left open, so callers should look at
        // the action before using it.
        if (row.stored)
            EXPECT_EQ(change.level, *row.stored);
        EXPECT_EQ(change.reply.toStdString(), row.reply.toStdString());
    }
}

// Covers the fallbacks for missing account data and the three endings of a model reply: the effort
// for a model with levels, a note for one without, and no ending at all for Vor.
TEST(SessionReplies, AccountAndModelTexts)
{
    // The last value selects the provider named in the replies: false gives Google, true gives
    // Microsoft.
    const Account google{u"ada@example.org"_s, u"Ada"_s, false};
    const Account bare{std::nullopt, std::nullopt, false};
    // Has a name but no email. The login reply then falls back to "your Microsoft account" and
    // does not use the name, whereas whoami lists the name and puts a dash for the email. A name
    // that is present but empty gets the same dash as a missing one.
    const Account microsoft{std::nullopt, u"Ada"_s, true};
    expectRows({
        {"login with an email", SessionReplies::signedIn(google), u"Signed in as **ada@example.org**. /logout signs out."_s},
        {"login without an email", SessionReplies::signedIn(bare),
         u"Signed in as **your Google account**. /logout signs out."_s},
        {"login with Microsoft", SessionReplies::signedIn(microsoft),
         u"Signed in as **your Microsoft account**. /logout signs out."_s},
        {"whoami signed out", SessionReplies::whoAmI(std::nullopt), u"Not signed in. /login"_s},
        {"whoami", SessionReplies::whoAmI(google),
         u"**Signed in**\n\n- Email: ada@example.org\n- Name: Ada\n- With: Google"_s},
        {"whoami without a name", SessionReplies::whoAmI(Account{u"ada@example.org"_s, u""_s, false}),
         u"**Signed in**\n\n- Email: ada@example.org\n- Name: —\n- With: Google"_s},
        {"whoami with Microsoft", SessionReplies::whoAmI(microsoft),
         u"**Signed in**\n\n- Email: —\n- Name: Ada\n- With: Microsoft"_s},
        {"no model", SessionReplies::noModel(u"gpt9"_s, {u"gpt"_s, u"ChatGPT 6 Luna"_s, u"luna"_s}),
         u"No model matches “gpt9”. Closest: gpt, ChatGPT 6 Luna, luna. /model on its own lists them all."_s},
        {"model with effort", SessionReplies::modelChosen(AIModel::GptOSS120B, ReasoningEffort::Medium),
         u"Model is now **ChatGPT oss 120b** (`openai/gpt-oss-120b`). Effort: Medium."_s},
        {"model with extra high", SessionReplies::modelChosen(AIModel::Grok47, ReasoningEffort::XHigh),
         u"Model is now **Grok 4.7** (`x-ai/grok-4.7`). Effort: Extra high."_s},
        {"model without levels", SessionReplies::modelChosen(AIModel::DeepSeekR1, std::nullopt),
         u"Model is now **DeepSeek R1 0528** (`deepseek/deepseek-r1-0528`). This model has no effort setting."_s},
        {"Vor", SessionReplies::modelChosen(AIModel::Mix, std::nullopt), u"Model is now **Vor** (`vantry/mix`)."_s},
        {"sheet choice", SessionReplies::modelPicked(AIModel::GptOSS120B),
         u"Model is now **ChatGPT oss 120b** (`openai/gpt-oss-120b`)."_s},
    });
}

// Builds a new value on each call, so a row that changes a field cannot affect the rows after it.
SessionReplies::Status baseStatus()
{
    SessionReplies::Status status;
    status.account = Account{u"ada@example.org"_s, u"Ada"_s, false};
    status.model = AIModel::Grok47;
    status.effort = ReasoningEffort::XHigh;
    // Lies under the real home folder because the report shortens that part to "~", whatever the
    // home folder of the machine is.
    status.folder = HomeFolder::real() + u"/code/app"_s;
    status.extraFolders = 2;
    status.sandbox = SandboxMode::Ask;
    status.title = u"Fix the build"_s;
    // One is the singular case, "1 message"; other rows set 0 and 1234 to get "messages".
    status.prompts = 1;
    // Carries a scheme and a path so that the report can be seen to keep the host alone.
    status.serverAddress = u"https://api.vantry.example/v1"_s;
    status.version = u"1.4 (88)"_s;
    return status;
}

// The first row compares the whole report. The others change a field or two and compare just the
// line concerned, so a new line elsewhere in the report breaks one row only.
TEST(SessionReplies, StatusReport)
{
    // The expected "1,234 messages" needs English digit grouping, so this object must exist before
    // the first report is built and stay until the end of the test.
    EnglishLocale english;
    const SessionReplies::Status full = baseStatus();
    // Takes a generic lambda because the change is written as auto &s in each row; it edits a
    // fresh status and returns the finished report.
    auto with = [](auto change) {
        SessionReplies::Status status = baseStatus();
        change(status);
        return SessionReplies::status(status);
    };
    // Finds the first line with the given start. When there is none the result is empty, which
    // fails the comparison, since no row expects an empty text.
    auto line = [](const QString &report, const QString &start) {
        const QStringList lines = report.split(u'\n');
        for (const QString &each : lines) {
            if (each.startsWith(start))
                return each;
        }
        return QString();
    };
    // The account line prefers the email, then the name, then a plain "signed in". Own keys are
    // added to it when signed out. On the server line a configured address wins over own keys,
    // which are named only when the address is empty.
    expectRows({
        {"whole", SessionReplies::status(full),
         u"**Status**\n\n- Account: ada@example.org\n- Model: Grok 4.7 · effort extra high\n"
         "- Folder: ~/code/app + 2 more\n- Changes: asks before every file change\n"
         "- Conversation: “Fix the build” · 1 message\n- Server: api.vantry.example\n"
         "- Version: 1.4 (88) · direct download"_s},
        {"signed out with own keys",
         line(with([](auto &s) { s.account.reset(); s.ownKeys = {KeyProvider::Anthropic, KeyProvider::OpenAI}; }),
              u"- Account"_s),
         u"- Account: not signed in — /login · your own keys: Anthropic, OpenAI"_s},
        {"name only", line(with([](auto &s) { s.account = Account{std::nullopt, u"Ada"_s, true}; }), u"- Account"_s),
         u"- Account: Ada"_s},
        {"neither", line(with([](auto &s) { s.account = Account{}; }), u"- Account"_s), u"- Account: signed in"_s},
        {"Vor answers with default effort",
         line(with([](auto &s) { s.model = AIModel::ClaudeSonnet5; s.effort.reset(); }), u"- Model"_s),
         u"- Model: Claude Sonnet 5 · effort default"_s},
        {"no folder", line(with([](auto &s) { s.folder.clear(); s.extraFolders = 0; }), u"- Folder"_s),
         u"- Folder: none chosen"_s},
        {"folder outside home", line(with([](auto &s) { s.folder = u"/media/disk/app"_s; s.extraFolders = 0; }),
                                     u"- Folder"_s),
         u"- Folder: /media/disk/app"_s},
        {"terminal chat", line(with([](auto &s) { s.prompts = 1234; s.terminalChat = true; }), u"- Conversation"_s),
         u"- Conversation: “Fix the build” · 1,234 messages · terminal chat"_s},
        {"no messages", line(with([](auto &s) { s.prompts = 0; }), u"- Conversation"_s),
         u"- Conversation: “Fix the build” · 0 messages"_s},
        {"read-only", line(with([](auto &s) { s.sandbox = SandboxMode::ReadOnly; }), u"- Changes"_s),
         u"- Changes: read-only: never changes files"_s},
        {"keys only, no server",
         line(with([](auto &s) { s.serverAddress.clear(); s.ownKeys = {KeyProvider::OpenAI, KeyProvider::DeepSeek}; }),
              u"- Server"_s),
         u"- Server: OpenAI, DeepSeek, directly"_s},
        {"nothing", line(with([](auto &s) { s.serverAddress.clear(); }), u"- Server"_s),
         u"- Server: none configured"_s},
        {"server beside own keys", line(with([](auto &s) { s.ownKeys = {KeyProvider::Google}; }), u"- Server"_s),
         u"- Server: api.vantry.example"_s},
    });
}

// The port and the path are dropped and an international host appears in its ASCII form. A text
// without a host still counts as a configured server and gets a general name; only an empty
// address leads on to the own keys, and without those to "none configured".
TEST(SessionReplies, ServerLine)
{
    expectRows({
        {"host", SessionReplies::server(u"https://api.vantry.example:8443/v1"_s, {}), u"api.vantry.example"_s},
        {"international host", SessionReplies::server(u"https://bücher.example"_s, {}), u"xn--bcher-kva.example"_s},
        {"no host", SessionReplies::server(u"not a url"_s, {}), u"Vantry server"_s},
        {"keys in provider order", SessionReplies::server(QString(), {KeyProvider::Anthropic, KeyProvider::OpenRouter}),
         u"Anthropic, OpenRouter, directly"_s},
        {"none", SessionReplies::server(QString(), {}), u"none configured"_s},
    });
}

TEST(SessionReplies, StatsCostAndVersion)
{
    EnglishLocale english;
    // The end is passed in as an offset from this moment, so the running time does not depend on
    // the clock.
    const QDateTime started(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC);
    SessionReplies::Stats stats;
    stats.started = started;
    stats.prompts = 3;
    // Printed without grouping in the stats, as 1234, although cost() writes the same number as
    // 1,234 and the message count is grouped as well.
    stats.modelCalls = 1234;
    stats.toolCalls = 7;
    stats.filesRead = 2;
    stats.title = u"Fix the build"_s;
    stats.messages = 1;
    SessionReplies::Stats busy = stats;
    // Eight unsorted names. The reply sorts them with capitals first, so Makefile and README.md
    // lead, and prints six; src/h.cpp and z.txt are left out, but the count still says 8.
    busy.filesChanged = {u"src/h.cpp"_s, u"b.txt"_s, u"src/a.cpp"_s, u"README.md"_s,
                         u"a.txt"_s,     u"z.txt"_s, u"c.txt"_s,     u"Makefile"_s};
    busy.messages = 1234;
    // Running time is cut down to whole minutes: 59 seconds is "under a minute" and 179 seconds is
    // 2 min, not 3. In appVersion a missing part and an empty one both become a question mark.
    expectRows({
        {"59 seconds", SessionReplies::stats(stats, started.addSecs(59)),
         u"**Session**\n\n- Running for: under a minute\n- Prompts: 3\n- Model calls: 1234\n- Tool steps: 7\n"
         "- Files read: 2\n- Files changed: 0\n- Conversation: “Fix the build” · 1 message"_s},
        {"eight files", SessionReplies::stats(busy, started.addSecs(179)),
         u"**Session**\n\n- Running for: 2 min\n- Prompts: 3\n- Model calls: 1234\n- Tool steps: 7\n"
         "- Files read: 2\n- Files changed: 8: Makefile, README.md, a.txt, b.txt, c.txt, src/a.cpp\n"
         "- Conversation: “Fix the build” · 1,234 messages"_s},
        {"cost", SessionReplies::cost(1234), u"**Cost**\n\n- Model calls: 1,234"_s},
        {"cost none", SessionReplies::cost(0), u"**Cost**\n\n- Model calls: 0"_s},
        {"version", SessionReplies::version(u"1.4 (88)"_s),
         u"Vantry 1.4 (88) · direct download. Vantry Code speaks the terminal app's commands; /terminal-setup shows "
         "the terminal's own version."_s},
        {"both parts", SessionReplies::appVersion(u"1.4"_s, u"88"_s), u"1.4 (88)"_s},
        {"no short version", SessionReplies::appVersion(std::nullopt, u"88"_s), u"? (88)"_s},
        {"empty build", SessionReplies::appVersion(u"1.4"_s, u""_s), u"1.4 (?)"_s},
        {"neither", SessionReplies::appVersion(std::nullopt, std::nullopt), u"? (?)"_s},
    });
}

// Checks the mark for each of four task states, how durations are rounded, and which tasks remain
// when the list is too long.
TEST(SessionReplies, TasksListTheLastTwentyWithTheirMarks)
{
    const QDateTime now(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC);
    EXPECT_EQ(SessionReplies::tasks({}, now), u"No tasks yet this session."_s);

    // Makes a task that began 600 seconds before now. A running one gets no finish time, so its
    // duration is counted up to now and shows 600s; ranFor is ignored for it.
    auto record = [&now](int id, Status status, int ranFor, bool running = false) {
        CodeSession::TaskRecord task;
        task.id = id;
        task.title = u"task %1"_s.arg(id);
        task.started = now.addSecs(-600);
        // The extra 999 milliseconds show that seconds are cut and not rounded: a task with ranFor
        // 12 lasts 12.999 seconds and must read 12s.
        if (!running)
            task.finished = task.started.addMSecs(ranFor * 1000 + 999);
        task.status = status;
        return task;
    };
    EXPECT_EQ(SessionReplies::tasks({record(1, Status::Done, 12), record(2, Status::Stopped, 0),
                                     record(3, Status::Failed, 3), record(4, Status::Running, 0, true)},
                                    now),
              u"**Tasks this session**\n\n- ✓ task 1 · 12s\n- ■ task 2 · 0s\n- ✗ task 3 · 3s\n- ⋯ task 4 · 600s"_s);

    // Twenty-five tasks, five more than are shown, with the ids doubling as seconds so that each
    // line can be told apart.
    QList<CodeSession::TaskRecord> many;
    for (int id = 1; id <= 24; ++id)
        many.append(record(id, Status::Done, id));
    many.append(record(25, Status::Running, 0, true));
    const QStringList lines = SessionReplies::tasks(many, now).split(u'\n');
    // A heading, a blank line and twenty tasks make 22 lines. It is an ASSERT because the next
    // check reads index 2, where task 6 is the oldest one kept.
    ASSERT_EQ(lines.size(), 22);
    EXPECT_EQ(lines.at(2), u"- ✓ task 6 · 6s"_s);
    EXPECT_EQ(lines.last(), u"- ⋯ task 25 · 600s"_s);
}

} // namespace
