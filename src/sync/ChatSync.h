#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

class GoogleOAuth;
class QTimer;
class UserDefaults;

// Keeps the chats of the signed-in account in step with the server, in rounds. Local edits start
// a round shortly after they stop; local deletions are recorded until a round sends them.
class ChatSync final : public QObject
{
    Q_OBJECT

public:
    static ChatSync &shared();

    // `pushDelay` is how long a conversation must rest after a change before a round starts.
    explicit ChatSync(GoogleOAuth &auth, UserDefaults &defaults,
                      std::chrono::milliseconds pushDelay = std::chrono::seconds(2), QObject *parent = nullptr);
    ~ChatSync() override;

    // Sync is on unless the user switched it off ("chat_sync_enabled").
    [[nodiscard]] bool isEnabled() const;
    // The account whose chats are synced: the signed-in session's user id.
    [[nodiscard]] const std::optional<QString> &account() const { return m_account; }

    // A conversation was saved, appended to or had messages removed. While sync is on and someone
    // is signed in, a round starts `pushDelay` after the last change to that conversation.
    void localChange(const QUuid &id);
    // A synced conversation was deleted here: remembers the server delete under the account,
    // stamped now, and starts a round when that account is the signed-in one. Ids that are not
    // valid server chat ids are ignored.
    void localDelete(const QString &syncID, const QString &account);
    // Runs a round now, or one more after the one running.
    void syncNow();

    // Whether a change to the conversation waits for its round.
    [[nodiscard]] bool hasPendingPush(const QUuid &id) const { return m_pendingPushes.contains(id); }

    // The server deletes recorded for an account: server chat id to the deletion time in ms.
    [[nodiscard]] QHash<QString, qint64> pendingDeletes(const QString &account) const;

Q_SIGNALS:
    // A round began for the account.
    void roundStarted(const QString &account);

private:
    QCoro::Task<> runRounds();
    QCoro::Task<> round();

    GoogleOAuth &m_auth;
    UserDefaults &m_defaults;
    std::chrono::milliseconds m_pushDelay;
    std::optional<QString> m_account;
    QHash<QUuid, QTimer *> m_pendingPushes;
    bool m_running = false;
    bool m_again = false;
};
