#pragma once

#include "agents/Approval.h"
#include "connectors/PendingToolCall.h"
#include "core/Cancellation.h"

#include <QList>
#include <QObject>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

// Turns the tool executor's approval requests into the approval sheet and the user's choice back
// into each request's answer. Requests wait in the order they came; the sheet shows the first, and
// a decision answers that one only. Every request is answered exactly once: by the user's
// decision, with a refusal when the window goes, or with a refusal when its run is cancelled,
// which also takes it out of the line at once. Main thread.
class ApprovalBridge final : public QObject
{
    Q_OBJECT

public:
    explicit ApprovalBridge(QObject *parent = nullptr);
    // Refuses whatever still waits.
    ~ApprovalBridge() override;

    // Puts the request in line and waits for its answer: true when the user allowed it.
    QCoro::Task<bool> ask(PendingToolCall request, CancellationToken token);
    // The hook for the tool executor: it asks this bridge while it lives and refuses afterwards.
    [[nodiscard]] Approval::Hook hook();

    // The request the sheet shows; none while nothing waits.
    [[nodiscard]] std::optional<PendingToolCall> current() const;
    [[nodiscard]] qsizetype waitingCount() const { return m_waiting.size(); }

    // The user's answer to the request shown; nothing when none is.
    void decide(bool allow);
    // Answers every waiting request with a refusal.
    void refuseAll();

Q_SIGNALS:
    void currentChanged();

private:
    struct Answer;
    struct Waiting {
        quint64 serial = 0;
        PendingToolCall request;
        std::shared_ptr<Answer> answer;
    };
    // Its run was cancelled: the request leaves the line with a refusal.
    void withdraw(quint64 serial);

    QList<Waiting> m_waiting;
    quint64 m_nextSerial = 1;
};
