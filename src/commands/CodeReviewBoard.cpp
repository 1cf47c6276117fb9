// The review board of "/code-review": three reviewers read the pending changes at once, one lane
// each, and their reports are kept in lane order.
#include "chat/ChatViewModel.h"

#include "agents/ModelClient.h"
#include "commands/ReviewReplies.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QScopeGuard>

#include <array>

using namespace Qt::StringLiterals;

namespace {

// What the lanes of one board share while they run.
struct Board {
    QStringList reports{QString(), QString(), QString()};
    AgentActivity activity;
};

// Stores the lane's report in its slot and turns its row done.
QCoro::Task<> runLane(ModelClient &client, int index, QString diff, QString status, AIModel model,
                      std::optional<ReasoningEffort> effort, CancellationToken token, std::shared_ptr<Board> board,
                      QPointer<ChatViewModel> self)
{
    auto reviewing = ChatViewModel::review(client, ReviewReplies::reviewers().at(std::size_t(index)), std::move(diff),
                                           std::move(status), model, effort, std::move(token));
    const QString report = co_await std::move(reviewing);
    board->reports[index] = report;
    board->activity.tasks[index].state = AgentActivity::TaskEntry::State::Done;
    if (self)
        self->setBoardActivity(board->activity);
}

} // namespace

QCoro::Task<QStringList> ChatViewModel::reviewBoard(QString diff, QString status, AIModel model,
                                                    std::optional<ReasoningEffort> effort, CancellationToken token)
{
    QPointer<ChatViewModel> self(this);
    auto board = std::make_shared<Board>();
    board->activity.step = 1;
    board->activity.tasksTitle = ReviewReplies::boardTitle();
    const auto &lanes = ReviewReplies::reviewers();
    for (std::size_t i = 0; i < lanes.size(); ++i) {
        board->activity.tasks.append({int(i), lanes.at(i).name, model.provider(), ReviewReplies::laneTask(model),
                                      AgentActivity::TaskEntry::State::Running});
    }
    setBoardActivity(board->activity);
    // The board goes away on every way out, a stop included.
    const auto clear = qScopeGuard([self] {
        if (self)
            self->setBoardActivity(std::nullopt);
    });

    // Tasks start at once: the three requests are in flight together.
    ModelClient &client = m_services.client;
    std::array<QCoro::Task<>, 3> running{
        runLane(client, 0, diff, status, model, effort, token, board, self),
        runLane(client, 1, diff, status, model, effort, token, board, self),
        runLane(client, 2, diff, status, model, effort, token, board, self),
    };
    std::exception_ptr error;
    for (auto &lane : running) {
        try {
            co_await std::move(lane);
        } catch (...) {
            if (!error)
                error = std::current_exception();
        }
    }
    if (error)
        std::rethrow_exception(error);
    QStringList reports = board->reports;
    co_return reports;
}

QCoro::Task<QString> ChatViewModel::review(ModelClient &client, ReviewReplies::Reviewer lane, QString diff,
                                           QString status, AIModel model, std::optional<ReasoningEffort> effort,
                                           CancellationToken token)
{
    const QJsonArray messages{
        QJsonObject{{u"role"_s, u"system"_s}, {u"content"_s, ReviewReplies::laneSystemMessage(lane)}},
        QJsonObject{{u"role"_s, u"user"_s}, {u"content"_s, ReviewReplies::laneUserMessage(status, diff)}},
    };
    try {
        auto asking = client.sendTurn(messages, QJsonArray(), model, effort, std::nullopt, token);
        const OpenRouterService::TurnResult result = co_await std::move(asking);
        co_return result.content.value_or(QString()).trimmed();
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        // A stop aborts the transfer, which looks like a network error: the token says which it was.
        if (token.isCancelled() || isCancellation(error))
            throw;
        co_return ReviewReplies::couldNotFinish(describeCurrentError(error));
    }
}
