#pragma once

#include "store/ChatMessage.h"

#include <QList>
#include <QString>

#include <array>
#include <chrono>
#include <optional>

// The pure rules of always-on Voduzo: the texts of a round, the reading of its status line and
// the pace of the round loop.
namespace alwaysOnRounds {

// The idle waits in a row; every idle round past the last waits as long as the last.
inline constexpr std::array<std::chrono::seconds, 6> idleWaits{
    std::chrono::seconds(60),  std::chrono::seconds(120),  std::chrono::seconds(300),
    std::chrono::seconds(600), std::chrono::seconds(1200), std::chrono::seconds(1800)};
// The pause after a working round and the wait after a failed one.
inline constexpr std::chrono::seconds workingPause{2};
inline constexpr std::chrono::seconds failureWait{60};
// The failure in a row that ends the mode.
inline constexpr int failureLimit = 5;
inline constexpr int maxSteps = 25;
inline constexpr int historyLimit = 12;

// The reply of a round without its status line, and whether the round said it was idle (also when
// it said nothing).
struct Status {
    QString text;
    bool idle = true;
    bool operator==(const Status &) const = default;
};
[[nodiscard]] Status splitStatus(const QString &reply);

// Whether the text after /voduzo turns the mode off: nothing, or one of the off words alone.
[[nodiscard]] bool meansOff(const QString &text);

[[nodiscard]] QString instructions(const QString &goal);
[[nodiscard]] QString roundTitle(int round, const QString &goal);
// The message that ends the mode after `rounds` rounds, with the loop's reason or none for the
// user's own stop.
[[nodiscard]] QString stoppedText(int rounds, const std::optional<QString> &reason);
// The reason given after the last failure in a row.
[[nodiscard]] QString failureReason(const QString &errorDescription);

// The last `limit` messages, starting with a user message.
[[nodiscard]] QList<ChatMessage> recentMessages(const QList<ChatMessage> &messages, int limit);

// What the round loop does next, from the ends of its rounds: the prompt of the next round and
// how long to wait before it.
class Pacing final
{
public:
    enum class Next { Continue, Stop };

    [[nodiscard]] const QString &prompt() const { return m_prompt; }

    // A round that returned: an idle one that finished within its steps waits longer each time in
    // a row and then checks back; any other goes on after a short pause.
    std::chrono::seconds roundEnded(bool idle, bool finished);
    // A round that failed: the same prompt after the failure wait, or Stop at the limit in a row.
    Next roundFailed();

    [[nodiscard]] int failures() const { return m_failures; }

private:
    QString m_prompt = startPrompt();
    int m_idleRounds = 0;
    int m_failures = 0;

    static QString startPrompt();
};

} // namespace alwaysOnRounds
