/*
 * Checks the replies about what the model is sent and remembers: compaction, the context report,
 * history, rewinding, memory notes and renaming. Arguments typed after a command are first turned
 * into counts or a memory request, and separate functions then format the answer. Sizes are given
 * in estimated tokens, at four characters each. Texts with grouped numbers or clock times depend
 * on the locale and time zone, so those tests fix them before building any reply.
 */
#include "commands/ContextReplies.h"

#include "EnglishLocale.h"
#include "ReplyRows.h"
#include "code/ScopedEnv.h"
#include "platform/HomeFolder.h"

#include <gtest/gtest.h>

#include <ctime>
#include <limits>

using namespace Qt::StringLiterals;
using ContextReplies::HistoryEntry;
using ContextReplies::MemoryRequest;

namespace {

// The base instruction for a summary. What the user asks to keep is added as one more sentence at
// the end, so this text must stay a complete prefix.
const QString instruction =
    u"Summarise this conversation between a user and a coding agent so the agent can carry on without the original. "
    "Keep: the goal, decisions made, files changed and why, open problems, and anything the user asked to remember. "
    "Drop pleasantries and repetition. Bullet points, plain English."_s;

TEST(ContextReplies, WholeNumbersAreStrict)
{
    constexpr qint64 most = std::numeric_limits<qint64>::max();
    // One optional sign and then ASCII digits, nothing else: no spaces, no decimal point, and no
    // Arabic or full-width digits. Both ends of the 64-bit range are accepted, and one past the
    // top gives no value instead of wrapping round.
    const struct {
        QString text;
        std::optional<qint64> value;
    } rows[] = {
        {u"12"_s, 12},
        {u"+3"_s, 3},
        {u"-5"_s, -5},
        {u"007"_s, 7},
        {u"9223372036854775807"_s, most},
        {u"-9223372036854775808"_s, std::numeric_limits<qint64>::min()},
        {u"9223372036854775808"_s, std::nullopt},
        {u""_s, std::nullopt},
        {u"+"_s, std::nullopt},
        {u"-"_s, std::nullopt},
        {u"abc"_s, std::nullopt},
        {u"1a"_s, std::nullopt},
        {u" 1"_s, std::nullopt},
        {u"1.0"_s, std::nullopt},
        {u"+-1"_s, std::nullopt},
        {u"٣"_s, std::nullopt},
        {u"１"_s, std::nullopt},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.text.toStdString());
        EXPECT_EQ(ContextReplies::wholeNumber(row.text), row.value);
    }
    // Counts are trimmed before they are read, unlike the strict rows above. Unusable text falls
    // back to 20 exchanges for history and 1 for rewind. History accepts 0 and rewind does not.
    // History shows two entries per exchange, so 4611686018427387904 falls back to 20, since its
    // double no longer fits in qint64; one less still fits. Rewind takes both numbers as they are.
    const struct {
        QString argument;
        qint64 history;
        qint64 rewind;
    } counts[] = {
        {u""_s, 20, 1},          {u" 3\t"_s, 3, 3},   {u"0"_s, 0, 1},     {u"-5"_s, 20, 1},
        {u"-3"_s, 20, 1},        {u"abc"_s, 20, 1},   {u"1"_s, 1, 1},     {u"2"_s, 2, 2},
        {u"4611686018427387904"_s, 20, 4611686018427387904}, {u"4611686018427387903"_s, 4611686018427387903, 4611686018427387903},
    };
    for (const auto &row : counts) {
        SCOPED_TRACE(row.argument.toStdString());
        EXPECT_EQ(ContextReplies::historyCount(row.argument), row.history);
        EXPECT_EQ(ContextReplies::rewindCount(row.argument), row.rewind);
    }
}

TEST(ContextReplies, CompactionTexts)
{
    EnglishLocale english;
    // Sizes are divided by four and rounded down: 40000 characters become 10,000 tokens and 410
    // become 102. Token figures are grouped, while the exchange count 12345 is printed plain.
    expectReplies({
        {"instruction", ContextReplies::compactInstruction(QString()), instruction},
        {"instruction keeping", ContextReplies::compactInstruction(u"keep the API names"_s),
         instruction + u" Be sure to keep: keep the API names."_s},
        {"short", ContextReplies::tooShortToCompact(),
         u"The conversation is still short; there is nothing worth compacting."_s},
        {"empty", ContextReplies::emptySummary(), u"The model returned an empty summary; nothing was changed."_s},
        {"report", ContextReplies::compacted(12345, 40000, 410),
         u"**Compacted**\n\n12345 exchanges (~10,000 tokens) are now one summary of about 102 tokens. Later messages "
         "send the summary instead; this chat still shows everything. /history shows what the model now sees."_s},
        {"rewound one", ContextReplies::rewound(1), u"Forgot the last exchange. Files are unchanged — /undo puts those back."_s},
        {"rewound two", ContextReplies::rewound(2),
         u"Forgot the last 2 exchanges. Files are unchanged — /undo puts those back."_s},
        {"rewound none", ContextReplies::rewound(0), u"Nothing to rewind."_s},
    });

    ChatMessage question(MessageRole::User, u"Fix it"_s);
    ChatMessage reply(MessageRole::Assistant, u"Fixed."_s);
    // The order matters to the model: the instruction comes first as the system message, the
    // conversation follows in its own roles, and a closing user message asks for the summary, so
    // the list does not end on the assistant's turn.
    const QJsonArray messages = ContextReplies::compactMessages(u"names"_s, {question, reply});
    const QJsonArray expected{
        QJsonObject{{u"role"_s, u"system"_s}, {u"content"_s, instruction + u" Be sure to keep: names."_s}},
        QJsonObject{{u"role"_s, u"user"_s}, {u"content"_s, u"Fix it"_s}},
        QJsonObject{{u"role"_s, u"assistant"_s}, {u"content"_s, u"Fixed."_s}},
        QJsonObject{{u"role"_s, u"user"_s}, {u"content"_s, u"Write the summary now."_s}},
    };
    EXPECT_EQ(messages, expected);
}

TEST(ContextReplies, ContextReport)
{
    EnglishLocale english;
    ContextReplies::Context bare;
    bare.model = AIModel::GptOSS120B;
    bare.instructions = QString(4000, u'i');
    // A thumb with a skin tone counts as one character although it takes four UTF-16 units. Four
    // letters and four thumbs make 8 characters, or 2 tokens; counting units would give 5.
    bare.conversation = {u"abcd"_s, u"👍🏽👍🏽👍🏽👍🏽"_s};
    bare.exchanges = 1;
    // Starting from a copy keeps the instructions and conversation equal, so the two reports
    // differ only through the fields set below.
    ContextReplies::Context full = bare;
    full.folder = HomeFolder::real() + u"/code/app"_s;
    full.extraFolders = 1;
    // The 25,000-character file counts as 20,000. With the other 1,000 that is 21,000 characters,
    // or 5,250 tokens, and the total is 1,000 + 5,250 + 2 = 6,252. That is about 3% of the window
    // and lights one cell of the bar; the bare report's 1,002, about 0.5%, lights none.
    full.memory = {{u"~/.vantry/VANTRY.md"_s, QString(25000, u'g')}, {u"VANTRY.md"_s, QString(1000, u'p')}};
    full.exchanges = 0;
    full.compacted = true;
    const QString tail = u"\n\nFiles the agent reads are added as it goes. /compact shrinks the conversation."_s;
    expectReplies({
        {"no folder, no memory", ContextReplies::context(bare),
         u"**Context sent with each message**\n\n- Model: ChatGPT oss 120b\n"
         "- Folder: none — the agent can't read files\n- Instructions: ~1,000 tokens\n"
         "- Memory: none — /memory add <note>\n- Conversation: ~2 tokens (1 exchange)\n"
         "- Total: ~1,002 tokens of a 200K window\n\n`░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░`"_s
             + tail},
        {"folder, memory capped, compacted", ContextReplies::context(full),
         u"**Context sent with each message**\n\n- Model: ChatGPT oss 120b\n- Folder: ~/code/app + 1 more folder\n"
         "- Instructions: ~1,000 tokens\n- Memory: ~5,250 tokens (~/.vantry/VANTRY.md, VANTRY.md)\n"
         "- Conversation: ~2 tokens (0 exchanges, after a /compact summary)\n"
         "- Total: ~6,252 tokens of a 200K window\n\n`█░░░░░░░░░░░░░░░░░░░░░░░░░░░░░`"_s
             + tail},
    });
}

TEST(ContextReplies, HistoryShowsTheLastExchangesCut)
{
    EnglishLocale english;
    // History prints times in the local zone, so without this the 9:05 entry would read
    // differently from machine to machine. The tzset call makes the C library take up the new
    // value.
    ScopedEnv zone("TZ", QByteArray("UTC"));
    ::tzset();
    const QString exact(280, u'x');
    // One character over the limit of 280 once the thumb is counted as one. The line break turns
    // into a space, so the kept part is 279 letters and that space, followed by the ellipsis.
    const QString longer = QString(279, u'y') + u"\n👍🏽"_s;
    const QDateTime morning(QDate(2026, 3, 1), QTime(9, 5), Qt::UTC);
    // Line breaks inside an entry, including the two-character Windows kind, become single spaces
    // so the quote stays on one line. An entry without a time gets a heading without one, and a
    // tool entry appears under Vantry like a reply.
    const QList<HistoryEntry> entries{
        {u"summary"_s, u"Earlier: set up"_s, std::nullopt},
        {u"user"_s, exact, morning},
        {u"assistant"_s, u"line one\nline two\r\nthree"_s, std::nullopt},
        {u"user"_s, longer, std::nullopt},
        {u"tool"_s, u"ran"_s, std::nullopt},
    };
    // A count of 1 keeps the last two entries, here a user entry and a tool entry. The huge count
    // checks that doubling it does not overflow and hide the single entry.
    expectReplies({
        {"all", ContextReplies::history(u"Build"_s, entries, 20),
         u"**Build**\n\n**Summary**\n> Earlier: set up\n\n**You** · 9:05 AM\n> "_s + exact
             + u"\n\n**Vantry**\n> line one line two three\n\n**You**\n> "_s + QString(279, u'y')
             + u" …\n\n**Vantry**\n> ran\n"_s},
        {"last two entries", ContextReplies::history(u"Build"_s, entries, 1),
         u"**Build**\n\n**You**\n> "_s + QString(279, u'y') + u" …\n\n**Vantry**\n> ran\n"_s},
        {"zero", ContextReplies::history(u"Build"_s, entries, 0), u"Nothing said yet in this conversation."_s},
        {"nothing said", ContextReplies::history(u"Build"_s, {}, 20), u"Nothing said yet in this conversation."_s},
        {"huge count", ContextReplies::history(u"B"_s, {{u"user"_s, u"hi"_s, std::nullopt}}, 4611686018427387903),
         u"**B**\n\n**You**\n> hi\n"_s},
    });
}

TEST(ContextReplies, MemoryArguments)
{
    using A = MemoryRequest::Action;
    // The first word is a keyword in any case, and only a space ends it, so "add\tnote" is one
    // whole note for the project. Text without a keyword is also a project note. A keyword with
    // nothing after it keeps its action with an empty note, which is different from Show. After
    // edit, only the word global changes the target; "edit notes" still opens the project file.
    const struct {
        QString argument;
        A action;
        QString note;
        bool global;
    } rows[] = {
        {u""_s, A::Show, u""_s, false},
        {u"   "_s, A::Show, u""_s, false},
        {u"ADD  use tabs"_s, A::AddProject, u"use tabs"_s, false},
        {u"use tabs"_s, A::AddProject, u"use tabs"_s, false},
        {u"Global keep answers short "_s, A::AddGlobal, u"keep answers short"_s, true},
        {u"global"_s, A::AddGlobal, u""_s, true},
        {u"add"_s, A::AddProject, u""_s, false},
        {u"add \t "_s, A::AddProject, u""_s, false},
        {u"edit GLOBAL"_s, A::Edit, u""_s, true},
        {u"edit"_s, A::Edit, u""_s, false},
        {u"edit notes"_s, A::Edit, u""_s, false},
        {u"add\tnote"_s, A::AddProject, u"add\tnote"_s, false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.argument.toStdString());
        const MemoryRequest request = ContextReplies::memoryRequest(row.argument);
        EXPECT_EQ(request.action, row.action);
        EXPECT_EQ(request.note, row.note);
        EXPECT_EQ(request.global, row.global);
    }
}

TEST(ContextReplies, MemoryAndConversationTexts)
{
    EnglishLocale english;
    // The %1 stands for the place of the global notes, which the caller supplies as ready-made
    // words: a path in one row and a description in the other.
    const QString help = u"**Memory**\n\nNothing yet. Notes here go to the agent with every message, as in the terminal.\n\n"
                         "- `/memory add <note>` — for this project (VANTRY.md in its folder)\n"
                         "- `/memory global <note>` — for every project (%1)\n"
                         "- `/memory edit` — write it in your editor"_s;
    const QString home = HomeFolder::real();
    // Each memory file is shown up to 4,000 characters, so the 5,000-character one is cut, with no
    // mark at the cut. Paths inside the home folder are shortened to start with ~, while
    // /media/disk/app is printed whole.
    expectReplies({
        {"help, terminal's file", ContextReplies::memoryShown({}, u"~/.vantry/VANTRY.md"_s), help.arg(u"~/.vantry/VANTRY.md"_s)},
        {"help, own file", ContextReplies::memoryShown({}, u"Vantry's own VANTRY.md"_s), help.arg(u"Vantry's own VANTRY.md"_s)},
        {"files", ContextReplies::memoryShown({{u"~/.vantry/VANTRY.md"_s, u"- tabs"_s}, {u"VANTRY.md"_s, QString(5000, u'v')}}, u""_s),
         u"### ~/.vantry/VANTRY.md\n\n- tabs\n\n### VANTRY.md\n\n"_s + QString(4000, u'v')},
        {"what, project", ContextReplies::rememberWhat(false), u"What should it remember? /memory add use tabs, not spaces"_s},
        {"what, global", ContextReplies::rememberWhat(true), u"What should it remember? /memory global use tabs, not spaces"_s},
        {"global", ContextReplies::addedToGlobal(u"Vantry's own VANTRY.md"_s), u"Added to Vantry's own VANTRY.md, used in every project."_s},
        {"global instead", ContextReplies::addedToGlobalWithoutFolder(u"~/.vantry/VANTRY.md"_s),
         u"No Voduzo folder is chosen, so this went to ~/.vantry/VANTRY.md, used in every project."_s},
        {"project in home", ContextReplies::addedToProject(home + u"/app"_s), u"Added to VANTRY.md in ~/app."_s},
        {"project elsewhere", ContextReplies::addedToProject(u"/media/disk/app"_s), u"Added to VANTRY.md in /media/disk/app."_s},
        {"opened", ContextReplies::openedInEditor(home + u"/app/VANTRY.md"_s),
         u"Opened ~/app/VANTRY.md in your editor. The agent reads it with every message once it's saved."_s},
        {"not saved", ContextReplies::noteNotSaved(u"Could not write VANTRY.md: Permission denied"_s),
         u"The note couldn't be saved: Could not write VANTRY.md: Permission denied"_s},
        {"name", ContextReplies::currentName(u"Fix the build"_s), u"This conversation is “Fix the build”. /rename <new title> to change it."_s},
        {"renamed", ContextReplies::renamed(u"Release"_s, false), u"Renamed to “Release”."_s},
        {"renamed terminal", ContextReplies::renamed(u"Release"_s, true),
         u"Renamed to “Release”. The terminal shows the new name too."_s},
        {"rename failed", ContextReplies::renameFailed(u"No access."_s), u"The terminal chat couldn't be renamed: No access."_s},
        {"resume", ContextReplies::nothingToResume(), u"No saved conversations yet."_s},
        {"retry", ContextReplies::nothingToRetry(), u"Nothing to retry yet."_s},
        {"copy", ContextReplies::nothingToCopy(), u"No answer to copy yet."_s},
        {"copied one", ContextReplies::copied(1), u"Copied 1 characters."_s},
        {"copied many", ContextReplies::copied(1234), u"Copied 1,234 characters."_s},
    });
}

} // namespace
