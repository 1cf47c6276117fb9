/*
 * Supplies the rules of the always-on round loop as text building, reply parsing and wait times,
 * with no timers or agent calls of its own. A reply goes through splitStatus, and its idle flag
 * then goes to Pacing::roundEnded, which picks the next prompt and wait. A round that failed goes
 * to Pacing::roundFailed instead. Only Pacing keeps state between rounds; the other functions
 * depend on their arguments alone.
 */
#include "chat/AlwaysOnRounds.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace alwaysOnRounds {

Status splitStatus(const QString &reply)
{
    // The two-character break comes first in the pattern, or a CRLF would split twice and leave an
    // extra empty line.
    static const QRegularExpression lineBreak(u"\r\n|\n|\r"_s);
    QStringList lines = reply.split(lineBreak);
    Status status;
    // Only the last status line counts; an earlier one is part of what the round says.
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        // Upper case makes the match ignore case, so "Status: working" counts. A reply with no
        // status line keeps the default, idle.
        const QString upper = lines.at(i).toUpper();
        if (upper.contains(u"STATUS:"_s)) {
            status.idle = !upper.contains(u"WORKING"_s);
            lines.removeAt(i);
            break;
        }
    }
    status.text = lines.join(u'\n').trimmed();
    return status;
}

bool meansOff(const QString &text)
{
    static const QStringList words{u"off"_s, u"stop"_s, u"end"_s, u"quit"_s};
    // The whole text must be one of the words: "Stop" turns the mode off, while "stop the flaky
    // test" is a goal.
    return text.isEmpty() || words.contains(text.toLower());
}

QString instructions(const QString &goal)
{
    // The status wording asked for here must stay in step with what splitStatus looks for.
    return QStringList{
        u"You are in Always-on Voduzo: you keep working for the user until they turn you off. There is no end to "
        "the session, only rounds."_s,
        QString(),
        u"Standing goal: "_s + goal,
        QString(),
        u"Each round, do the next useful piece of work toward the goal with your tools, then say briefly and "
        "plainly what you did. End every reply with a last line that is exactly `STATUS: WORKING` if there is "
        "more you can do right now, or `STATUS: IDLE` if everything is done for now and nothing can be done "
        "until something changes. When asked to check back, look for anything new the goal covers (changed "
        "files, new messages in connected apps). If nothing needs doing, reply with only `STATUS: IDLE`. Stay "
        "within the goal and never redo finished work."_s,
    }
        .join(u'\n');
}

QString roundTitle(int round, const QString &goal)
{
    return u"Always-on Voduzo, round "_s + QString::number(round) + u": "_s + goal;
}

QString stoppedText(int rounds, const std::optional<QString> &reason)
{
    const QString count = QString::number(rounds) + (rounds == 1 ? u" round"_s : u" rounds"_s);
    if (reason)
        return u"Always-on Voduzo stopped after "_s + count + u": "_s + *reason;
    return u"Always-on Voduzo is off. It worked through "_s + count + u"."_s;
}

QString failureReason(const QString &errorDescription)
{
    // The count is spelled out in the text, so it has to change together with failureLimit.
    return u"it failed five times in a row ("_s + errorDescription + u")."_s;
}

QList<ChatMessage> recentMessages(const QList<ChatMessage> &messages, int limit)
{
    // With 30 messages and a limit of 12 the slice starts at index 18. Shorter lists are taken
    // whole, and a negative limit counts as 0 and gives an empty list.
    QList<ChatMessage> recent = messages.mid(std::max<qsizetype>(0, messages.size() - std::max(limit, 0)));
    const auto firstAsked = std::find_if(recent.cbegin(), recent.cend(),
                                         [](const ChatMessage &message) { return message.role == MessageRole::User; });
    // Replies before the first user message are dropped, so fewer than `limit` may remain. With no
    // user message in the slice the result is empty.
    recent.erase(recent.cbegin(), firstAsked);
    return recent;
}

QString Pacing::startPrompt()
{
    return u"Start on the standing goal."_s;
}

std::chrono::seconds Pacing::roundEnded(bool idle, bool finished)
{
    m_failures = 0;
    if (idle && finished) {
        // The index stops at the last entry: the first idle round waits 60 seconds, the sixth
        // 1800, and the seventh 1800 again.
        const auto wait = idleWaits.at(std::min<std::size_t>(std::size_t(m_idleRounds), idleWaits.size() - 1));
        ++m_idleRounds;
        m_prompt = u"Check back: is there anything new to do for the standing goal? If not, reply with only "
                   "STATUS: IDLE."_s;
        return wait;
    }
    // Work done, or a run that did not finish, starts the idle waits over from the shortest.
    m_idleRounds = 0;
    m_prompt = u"Continue with the next piece of work toward the standing goal."_s;
    return workingPause;
}

Pacing::Next Pacing::roundFailed()
{
    // The prompt and the idle count stay as they were, so the next round repeats the failed one's
    // prompt. The fifth failure in a row returns Stop.
    ++m_failures;
    return m_failures >= failureLimit ? Next::Stop : Next::Continue;
}

} // namespace alwaysOnRounds
