#pragma once

#include "access/KeyProvider.h"
#include "code/CodeSession.h"
#include "code/CodeSettings.h"
#include "store/AIModel.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The replies of the model, account and session commands, built from a snapshot of what they
// report. Pure: the same snapshot (and time) gives the same text. Counts follow QLocale().
namespace SessionReplies {

// Who is signed in, as the commands show it.
struct Account {
    std::optional<QString> email;
    std::optional<QString> name;
    // Signed in through Microsoft rather than Google.
    bool microsoft = false;
};

// /login while somebody is signed in.
[[nodiscard]] QString signedIn(const Account &account);
// /whoami; none: nobody is signed in.
[[nodiscard]] QString whoAmI(const std::optional<Account> &account);

// /model with a name that matched nothing.
[[nodiscard]] QString noModel(const QString &typed, const QStringList &closest);
// /model with a name that matched: the model sentence, then the effort sentence.
[[nodiscard]] QString modelChosen(AIModel model, std::optional<ReasoningEffort> effort);
// The model sheet's choice of another model.
[[nodiscard]] QString modelPicked(AIModel model);

// What /effort does with its argument.
struct EffortChange {
    enum class Action {
        Nothing,
        // Forget the stored level: the model's default applies.
        Auto,
        // Store `level` for the model.
        Store,
    };
    Action action = Action::Nothing;
    ReasoningEffort level = ReasoningEffort::Medium;
    QString reply;
};
// The offered level nearest the requested one by position; of two equally near, the lower.
// `offered` is ascending and not empty.
[[nodiscard]] ReasoningEffort nearestEffort(const QList<ReasoningEffort> &offered, ReasoningEffort requested);
[[nodiscard]] EffortChange effort(const QString &argument, AIModel model, std::optional<ReasoningEffort> selected);

// What /status reports.
struct Status {
    std::optional<Account> account;
    // The providers of the own keys in force, in provider order.
    QList<KeyProvider> ownKeys;
    // The model that answers, and the effort selected.
    AIModel model = AIModel::GptOSS120B;
    std::optional<ReasoningEffort> effort;
    // The Voduzo folder; empty when none is chosen.
    QString folder;
    qsizetype extraFolders = 0;
    SandboxMode sandbox = SandboxMode::Auto;
    QString title;
    // The user's own messages, or the terminal chat's exchanges.
    qsizetype prompts = 0;
    bool terminalChat = false;
    // The server's address; empty when there is none.
    QString serverAddress;
    QString version;
};
[[nodiscard]] QString status(const Status &status);
// The "- Server: " line's value: the server's host, or the route taken without a server.
[[nodiscard]] QString server(const QString &serverAddress, const QList<KeyProvider> &ownKeys);
// How a change mode is described.
[[nodiscard]] QString describe(SandboxMode mode);

// What /stats reports.
struct Stats {
    QDateTime started;
    int prompts = 0;
    int modelCalls = 0;
    int toolCalls = 0;
    qsizetype filesRead = 0;
    QStringList filesChanged;
    QString title;
    // The chat's messages that are not local, or the terminal chat's turns.
    qsizetype messages = 0;
};
[[nodiscard]] QString stats(const Stats &stats, const QDateTime &now);
[[nodiscard]] QString cost(int modelCalls);
[[nodiscard]] QString tasks(const QList<CodeSession::TaskRecord> &records, const QDateTime &now);

// "1.2 (345)": each part "?" when missing or empty.
[[nodiscard]] QString appVersion(const std::optional<QString> &shortVersion, const std::optional<QString> &build);
[[nodiscard]] QString version(const QString &appVersion);

} // namespace SessionReplies
