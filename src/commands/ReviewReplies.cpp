/*
 * Builds the texts of the review commands from plain values, without touching any chat state.
 * Recorded changes are first put into git's own shapes by recordedDiff() and recordedStatus(), so
 * the reply and prompt builders treat them like real git output. Diffs are cut to a limit on their
 * way into a reply or prompt. For the review board, the table in reviewers() supplies both the
 * lane instructions and the headings of the merged reply, so its order ties reports to lanes.
 */
#include "commands/ReviewReplies.h"

#include "code/GitChanges.h"
#include "code/LineDiff.h"
#include "commands/CodeReplies.h"
#include "commands/ReplyGlyphs.h"

#include <QLocale>

using namespace Qt::StringLiterals;

namespace {
const QString untrackedOnly = u"(only untracked files, no diff)"_s;

// Only a count of exactly 1 takes the bare word, so zero reads "0 files".
QString plural(qsizetype count, const QString &word, const QString &ending)
{
    return word + (count == 1 ? QString() : ending);
}
} // namespace

namespace ReviewReplies {

QString recordedDiff(const QList<RecordedFile> &files)
{
    QStringList sections;
    for (const RecordedFile &file : files) {
        // The header lines follow git's form because diffReply() passes this text to
        // GitChanges::only() just as it does a real diff. The limit applies to each file's
        // rendered lines, not to the whole result.
        sections.append(u"diff --git a/"_s + file.name + u" b/"_s + file.name + u"\n--- a/"_s + file.name
                        + u"\n+++ b/"_s + file.name + u'\n'
                        + LineDiff::render(file.before, file.after, recordedContext, recordedLimit));
    }
    return sections.join(u'\n');
}

QString recordedStatus(const QList<RecordedFile> &files)
{
    QStringList lines;
    for (const RecordedFile &file : files)
        lines.append(u" M "_s + file.name);
    return lines.join(u'\n');
}

QString noUncommittedChanges()
{
    return u"No uncommitted changes."_s;
}

QString nothingRecordedInSandbox()
{
    return u"No changes recorded in this chat yet. This version of Vantry can't run git, so reviews here cover the "
           "files this chat's tasks changed."_s;
}

// One text covers both causes because pendingChanges() reaches it either way, and only after
// recordedChanges() has found nothing.
QString notARepository(const QString &folderShown)
{
    return folderShown
        + u" is not a git repository (or git is not installed), and no task in this chat has changed a file."_s;
}

QString diffReply(const QString &diff, const QString &status, bool fromGit, const QString &file)
{
    const qsizetype count = status.split(u'\n', Qt::SkipEmptyParts).size();
    const QString files = QLocale().toString(count) + u' ' + plural(count, u"file"_s, u"s"_s);
    const QString header = fromGit ? u"**git diff** "_s + glyphs::middleDot + u' ' + files + u" changed"_s
                                   : u"**Changes this chat made** "_s + glyphs::middleDot + u' ' + files;
    QString body;
    // With no diff there are no sections to narrow, so the file argument has no effect here.
    if (diff.isEmpty())
        body = untrackedOnly + u"\n\n"_s + status;
    else
        body = file.isEmpty() ? diff : GitChanges::only(file, diff);
    // Clipped before it is fenced, so the cut cannot take away the closing fence.
    return header + u"\n\n"_s + CodeReplies::fenced(GitChanges::clip(body, shownDiffLimit), u"diff"_s);
}

QString promptDiff(const QString &diff)
{
    return diff.isEmpty() ? untrackedOnly : GitChanges::clip(diff, promptDiffLimit);
}

QString reviewShown(const QString &focus)
{
    return focus.isEmpty() ? u"/review"_s : u"/review "_s + focus;
}

QString reviewPrompt(const QString &focus, const QString &status, const QString &diff)
{
    // Starts with its own line break, so an empty focus leaves no gap in the prompt.
    const QString focusPart = focus.isEmpty() ? QString() : u"\nPay particular attention to: "_s + focus + u'.';
    return u"Review my uncommitted changes."_s + focusPart + u"\n\ngit status:\n"_s + status + u"\n\nDiff:\n"_s
        + promptDiff(diff);
}

QString reviewInstructions()
{
    return u"You are reviewing a diff. Read surrounding code with your tools where it helps. List real problems "
           "only, most important first, each as **file:line** "_s
        + glyphs::emDash
        + u" what is wrong, why it matters, how to fix it. Then one line on what is good. Do not change files."_s;
}

QString reviewTitle()
{
    return u"Review"_s;
}

QString securityShown(const QString &area)
{
    return area.isEmpty() ? u"/security-review"_s : u"/security-review "_s + area;
}

QString securityPrompt(const QString &area, const QString &status, const QString &diff)
{
    // Worded as a clause that fits into both sentences below, before the full stop in one and
    // before the colon in the other.
    const QString areaPart = area.isEmpty() ? QString() : u", focusing on "_s + area;
    if (diff.isEmpty()) {
        return u"There are no uncommitted changes. Security-review this project"_s + areaPart
            + u": find the riskiest code (input handling, authentication, secrets, file and network access) and "
              "read it."_s;
    }
    return u"Security-review my uncommitted changes"_s + areaPart + u".\n\ngit status:\n"_s + status
        + u"\n\nDiff:\n"_s + GitChanges::clip(diff, promptDiffLimit);
}

QString securityInstructions()
{
    return u"You are a security reviewer. Report only real, exploitable or clearly risky problems "_s + glyphs::emDash
        + u" injection, secrets in code or logs, missing authentication or authorisation, unsafe deserialisation, "
          "path traversal, weak crypto, data exposure. For each: **severity** (high/medium/low), **file:line**, what "
          "an attacker could do, and the fix. If nothing real turns up, say so. Never invent findings. Do not "
          "change files."_s;
}

QString securityTitle()
{
    return u"Security review"_s;
}

// Built once on first use and shared by reference afterwards. boardReply() matches reports to
// lanes by index, so reordering the table also changes which heading a report gets.
const std::array<Reviewer, 3> &reviewers()
{
    static const std::array<Reviewer, 3> lanes{
        Reviewer{u"Correctness"_s,
                 u"bugs, logic errors, unhandled edge cases, crashes, race conditions, broken error handling"_s},
        Reviewer{u"Security"_s, u"injection, secrets in code, unsafe input handling, authentication and permission "
                                "mistakes, data exposure"_s},
        Reviewer{u"Clarity"_s,
                 u"needless complexity, duplication, naming, dead code, and tests that should exist but do not"_s},
    };
    return lanes;
}

// The brief is set between "ONLY for: " and a full stop, so the table entries are bare lists
// without closing punctuation.
QString laneSystemMessage(const Reviewer &reviewer)
{
    return u"You are the "_s + reviewer.name + u" reviewer on a code review team. Review ONLY for: "_s + reviewer.brief
        + u". Other reviewers cover everything else, so stay in your lane.\n\nReport each finding as a bullet: "
          "**file:line** "_s
        + glyphs::emDash
        + u" what is wrong, why it matters, and the fix. Most important first. If you find nothing real, say so "
          "in one line; never invent problems. Plain English, no preamble. Markdown only (bold, `code`, bullets)."_s;
}

// The diff goes in as given. The cut to promptDiffLimit is made by promptDiff(), which
// codeReviewJob() applies before it calls the board.
QString laneUserMessage(const QString &status, const QString &diff)
{
    return u"git status:\n"_s + status + u"\n\nThe diff:\n\n"_s + diff;
}

QString couldNotFinish(const QString &reason)
{
    return u"Could not finish: "_s + reason;
}

// The number is written out and has to be kept equal to the size of the reviewers() table.
QString boardTitle()
{
    return u"Code review "_s + glyphs::middleDot + u" 3 reviewers"_s;
}

QString laneTask(AIModel model)
{
    return u"on "_s + model.displayName();
}

QString boardReply(const QStringList &reports)
{
    QStringList sections;
    const auto &lanes = reviewers();
    for (std::size_t i = 0; i < lanes.size(); ++i) {
        // value() yields an empty string past the end of the list, so a report that is absent
        // reads the same as an empty one and nothing is indexed out of range.
        const QString report = reports.value(qsizetype(i));
        sections.append(u"### "_s + lanes.at(i).name + u"\n\n"_s + (report.isEmpty() ? u"No findings."_s : report));
    }
    return sections.join(u"\n\n"_s);
}

QString boardPrompt()
{
    return u"/code-review of my uncommitted changes"_s;
}

QString askForFixes()
{
    return u"Ask for fixes in your own words, e.g. "_s + glyphs::openQuote + u"fix the correctness findings"_s
        + glyphs::closeQuote + u'.';
}

} // namespace ReviewReplies
