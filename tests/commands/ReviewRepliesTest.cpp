/*
 * Pins the texts that ReviewReplies builds around uncommitted changes: the diff shown to the user,
 * the prompts sent to a model, and the board that joins the reviewers' answers. Changes come
 * either from git or from what the chat recorded, and recorded ones are put into git's form so
 * that both can take the same path. Expected texts are written in full because the prompts'
 * wording steers the model. The diff test sets the process-wide default locale and leaves the C
 * locale behind.
 */
#include "commands/ReviewReplies.h"

#include <QLocale>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

TEST(ReviewReplies, RecordedChangesReadLikeGit)
{
    // Path, text before and text after. The second file has equal texts, so it was changed and
    // then changed back.
    const QList<ReviewReplies::RecordedFile> files{
        {u"src/a.txt"_s, u"one\ntwo\n"_s, u"one\n2\n"_s},
        {u"~/notes.md"_s, u"same\n"_s, u"same\n"_s},
    };
    const QString diff = ReviewReplies::recordedDiff(files);
    EXPECT_TRUE(diff.startsWith(u"diff --git a/src/a.txt b/src/a.txt\n--- a/src/a.txt\n+++ b/src/a.txt\n"_s));
    // The line diff puts a space after its sign, "- two" where git writes "-two"; only the headers
    // follow git exactly.
    EXPECT_TRUE(diff.contains(u"- two\n+ 2"_s)) << diff.toStdString();
    // A file changed back still has its section, with the line diff of equal texts.
    EXPECT_TRUE(diff.endsWith(u"\ndiff --git a/~/notes.md b/~/notes.md\n--- a/~/notes.md\n+++ b/~/notes.md\n(no changes)"_s))
        << diff.toStdString();
    // One " M" line per recorded file, even for the one whose texts are equal, joined without a
    // final line feed.
    EXPECT_EQ(ReviewReplies::recordedStatus(files), u" M src/a.txt\n M ~/notes.md"_s);
}

TEST(ReviewReplies, DiffReplies)
{
    // Needed for the "1,200 files" row; the C locale would write the number without a comma.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const QString twoFiles = u"diff --git a/a.txt b/a.txt\n-a\n+b\ndiff --git a/b.txt b/b.txt\n-c\n+d"_s;
    QStringList thousands;
    for (int i = 0; i < 1200; ++i)
        thousands.append(u" M f%1"_s.arg(i));
    struct Row {
        const char *name;
        QString diff;
        QString status;
        bool fromGit;
        QString file;
        QString expected;
    };
    // The count comes from the status lines, not from the diff, which is why the last row reports
    // 1,200 files for a diff of one letter, and why naming b.txt narrows the diff but still says 2
    // files. An empty diff with untracked files shows the status instead and ignores the named
    // file, as there is no section to pick. The status keeps its own line feed there, hence the
    // blank line before the fence. The flag picks the heading and whether "changed" follows the
    // count.
    const QList<Row> rows{
        {"one file from git", u"diff --git a/a.txt b/a.txt"_s, u" M a.txt\n"_s, true, QString(),
         u"**git diff** \u00B7 1 file changed\n\n```diff\ndiff --git a/a.txt b/a.txt\n```"_s},
        {"recorded files", twoFiles, u" M a.txt\n M b.txt"_s, false, QString(),
         u"**Changes this chat made** \u00B7 2 files\n\n```diff\n"_s + twoFiles + u"\n```"_s},
        {"a named file keeps the count of all", twoFiles, u" M a.txt\n M b.txt"_s, true, u"b.txt"_s,
         u"**git diff** \u00B7 2 files changed\n\n```diff\ndiff --git a/b.txt b/b.txt\n-c\n+d\n```"_s},
        {"only untracked files ignore the named file", QString(), u"?? new.txt\n"_s, true, u"x.txt"_s,
         u"**git diff** \u00B7 1 file changed\n\n```diff\n(only untracked files, no diff)\n\n?? new.txt\n\n```"_s},
        {"thousands are grouped", u"d"_s, thousands.join(u'\n'), true, QString(),
         u"**git diff** \u00B7 1,200 files changed\n\n```diff\nd\n```"_s},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ReviewReplies::diffReply(row.diff, row.status, row.fromGit, row.file), row.expected);
    }
    // 10,000 characters over the limit for a shown diff. The note about the cut goes inside the
    // block, before the closing fence, so the Markdown stays well formed.
    const QString huge(50000, u'x');
    EXPECT_TRUE(ReviewReplies::diffReply(huge, u" M a"_s, true, QString())
                    .endsWith(QString(40000, u'x') + u"\n[diff cut short at 40000 characters]\n```"_s));
    QLocale::setDefault(QLocale::c());
}

TEST(ReviewReplies, PromptsCarryTheChangesCut)
{
    // Longer than the 60,000 characters a prompt may carry; that limit is separate from the 40,000
    // of the reply shown in the chat.
    const QString seventy(70000, u'd');
    const QString prompt = ReviewReplies::reviewPrompt(QString(), u" M a"_s, seventy);
    EXPECT_EQ(prompt, u"Review my uncommitted changes.\n\ngit status:\n M a\n\nDiff:\n"_s + QString(60000, u'd')
                          + u"\n[diff cut short at 60000 characters]"_s);
    // A focus adds a sentence of its own after the request. Status with no diff means untracked
    // files only, and the prompt says so rather than leave the part after "Diff:" blank.
    EXPECT_EQ(ReviewReplies::reviewPrompt(u"error handling"_s, u"?? n"_s, QString()),
              u"Review my uncommitted changes.\nPay particular attention to: error handling.\n\ngit status:\n?? n\n\n"
              "Diff:\n(only untracked files, no diff)"_s);
    // With status and diff both empty the security prompt changes its task to the whole project,
    // so the command is still of use on a clean tree.
    EXPECT_EQ(ReviewReplies::securityPrompt(u"auth"_s, QString(), QString()),
              u"There are no uncommitted changes. Security-review this project, focusing on auth: find the riskiest "
              "code (input handling, authentication, secrets, file and network access) and read it."_s);
    EXPECT_EQ(ReviewReplies::securityPrompt(QString(), u" M a"_s, seventy),
              u"Security-review my uncommitted changes.\n\ngit status:\n M a\n\nDiff:\n"_s + QString(60000, u'd')
                  + u"\n[diff cut short at 60000 characters]"_s);
    EXPECT_EQ(ReviewReplies::promptDiff(QString()), u"(only untracked files, no diff)"_s);
    // The note adds 37 characters: a line feed and the 36 of "[diff cut short at 60000
    // characters]".
    EXPECT_EQ(ReviewReplies::promptDiff(seventy).size(), 60000 + 37);
}

TEST(ReviewReplies, BoardReplyKeepsLaneOrder)
{
    // Answers are matched to reviewers by position alone, so the caller must keep them in the
    // order Correctness, Security, Clarity, whichever finishes first. An empty answer becomes "No
    // findings.", and a failure text passes through unchanged, so the two can't be confused.
    EXPECT_EQ(ReviewReplies::boardReply({u"- **a.c:1** bug"_s, QString(), u"Could not finish: Timed out."_s}),
              u"### Correctness\n\n- **a.c:1** bug\n\n### Security\n\nNo findings.\n\n### Clarity\n\nCould not "
              "finish: Timed out."_s);
}

TEST(ReviewReplies, ExactTexts)
{
    struct Row {
        const char *name;
        QString text;
        QString expected;
    };
    // The order of this list is part of what is tested: the rows below read it by index, and the
    // board's headings follow the same order.
    const auto &lanes = ReviewReplies::reviewers();
    // Without a focus the shown command is just "/review", with no trailing space. The lane
    // messages are tried with a made-up brief, "naming", to show that name and brief are filled in
    // from the argument and not from the built-in lanes.
    const QList<Row> rows{
        {"clean tree", ReviewReplies::noUncommittedChanges(), u"No uncommitted changes."_s},
        {"sandboxed", ReviewReplies::nothingRecordedInSandbox(),
         u"No changes recorded in this chat yet. This version of Vantry can't run git, so reviews here cover the "
         "files this chat's tasks changed."_s},
        {"no repository", ReviewReplies::notARepository(u"~/p"_s),
         u"~/p is not a git repository (or git is not installed), and no task in this chat has changed a file."_s},
        {"review shown", ReviewReplies::reviewShown(QString()), u"/review"_s},
        {"review shown with a focus", ReviewReplies::reviewShown(u"tests"_s), u"/review tests"_s},
        {"review instructions", ReviewReplies::reviewInstructions(),
         u"You are reviewing a diff. Read surrounding code with your tools where it helps. List real problems only, "
         "most important first, each as **file:line** \u2014 what is wrong, why it matters, how to fix it. Then one "
         "line on what is good. Do not change files."_s},
        {"review title", ReviewReplies::reviewTitle(), u"Review"_s},
        {"security shown", ReviewReplies::securityShown(u"auth"_s), u"/security-review auth"_s},
        {"security instructions", ReviewReplies::securityInstructions(),
         u"You are a security reviewer. Report only real, exploitable or clearly risky problems \u2014 injection, "
         "secrets in code or logs, missing authentication or authorisation, unsafe deserialisation, path traversal, "
         "weak crypto, data exposure. For each: **severity** (high/medium/low), **file:line**, what an attacker "
         "could do, and the fix. If nothing real turns up, say so. Never invent findings. Do not change files."_s},
        {"security title", ReviewReplies::securityTitle(), u"Security review"_s},
        {"lanes", lanes.at(0).name + u',' + lanes.at(1).name + u',' + lanes.at(2).name,
         u"Correctness,Security,Clarity"_s},
        {"correctness brief", lanes.at(0).brief,
         u"bugs, logic errors, unhandled edge cases, crashes, race conditions, broken error handling"_s},
        {"security brief", lanes.at(1).brief,
         u"injection, secrets in code, unsafe input handling, authentication and permission mistakes, data "
         "exposure"_s},
        {"clarity brief", lanes.at(2).brief,
         u"needless complexity, duplication, naming, dead code, and tests that should exist but do not"_s},
        {"lane system message", ReviewReplies::laneSystemMessage({u"Clarity"_s, u"naming"_s}),
         u"You are the Clarity reviewer on a code review team. Review ONLY for: naming. Other reviewers cover "
         "everything else, so stay in your lane.\n\nReport each finding as a bullet: **file:line** \u2014 what is "
         "wrong, why it matters, and the fix. Most important first. If you find nothing real, say so in one line; "
         "never invent problems. Plain English, no preamble. Markdown only (bold, `code`, bullets)."_s},
        {"lane user message", ReviewReplies::laneUserMessage(u" M a"_s, u"d"_s),
         u"git status:\n M a\n\nThe diff:\n\nd"_s},
        {"lane failed", ReviewReplies::couldNotFinish(u"The server returned HTTP 500"_s),
         u"Could not finish: The server returned HTTP 500"_s},
        {"board title", ReviewReplies::boardTitle(), u"Code review \u00B7 3 reviewers"_s},
        {"lane row", ReviewReplies::laneTask(AIModel::ClaudeSonnet5), u"on Claude Sonnet 5"_s},
        {"board prompt", ReviewReplies::boardPrompt(), u"/code-review of my uncommitted changes"_s},
        {"closing note", ReviewReplies::askForFixes(),
         u"Ask for fixes in your own words, e.g. \u201Cfix the correctness findings\u201D."_s},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.text, row.expected);
    }
}

} // namespace
