/*
 * Builds conversations and offers views over their columns and messages. Paired columns, such as
 * the two of a pending plan, are read and written as one value, so half a pair counts as nothing.
 * The message queries go through the model context and give an empty result while the conversation
 * has none.
 */
#include "store/StoredConversation.h"

#include "store/ModelContext.h"
#include "store/StoredMessage.h"

#include <algorithm>

using namespace Qt::StringLiterals;

const EntityDescription &StoredConversation::entityDescription()
{
    return StoreSchema::storedConversation();
}

// Leaves every value null, with no new id or times, so that a row's own values can be filled in.
StoredConversation::StoredConversation(FromStore)
    : PersistentModel(entityDescription())
{
}

StoredConversation::StoredConversation()
    : StoredConversation(QUuid::createUuid(), u"New Chat"_s, QDateTime::currentDateTimeUtc(),
                         QDateTime::currentDateTimeUtc())
{
}

// No context is set during construction, so these setters only store their values and no change is
// noted.
StoredConversation::StoredConversation(const QUuid &id, const QString &title, const QDateTime &createdAt,
                                       const QDateTime &updatedAt)
    : PersistentModel(entityDescription())
{
    setId(id);
    setTitle(title);
    setCreatedAt(createdAt);
    setUpdatedAt(updatedAt);
}

std::optional<PendingPlan> StoredConversation::pendingPlan() const
{
    const auto request = pendingPlanRequest();
    const auto plan = pendingPlanText();
    if (!request || !plan)
        return std::nullopt;
    return PendingPlan{*request, *plan};
}

// Each column is compared on its own, so a new plan for the same request marks only the plan text
// as changed.
void StoredConversation::setPendingPlan(const std::optional<PendingPlan> &plan)
{
    setPendingPlanRequest(plan ? std::optional(plan->request) : std::nullopt);
    setPendingPlanText(plan ? std::optional(plan->plan) : std::nullopt);
}

// The UUID column also reads as none when its text does not parse, and then the whole summary is
// absent.
std::optional<ContextSummary> StoredConversation::contextSummary() const
{
    const auto summary = contextSummaryText();
    const auto through = contextSummaryThrough();
    if (!summary || !through)
        return std::nullopt;
    return ContextSummary{*summary, *through};
}

void StoredConversation::setContextSummary(const std::optional<ContextSummary> &summary)
{
    setContextSummaryText(summary ? std::optional(summary->text) : std::nullopt);
    setContextSummaryThrough(summary ? std::optional(summary->through) : std::nullopt);
}

QList<std::shared_ptr<StoredMessage>> StoredConversation::messages()
{
    ModelContext *context = modelContext();
    if (!context)
        return {};
    return context->messagesOf(*this);
}

QList<std::shared_ptr<StoredMessage>> StoredConversation::orderedMessages()
{
    QList<std::shared_ptr<StoredMessage>> ordered = messages();
    // Times are compared as stored milliseconds, which avoids building a QDateTime for each
    // comparison. Rows given as (position, time) (2, 50), (1, 90), (1, 70) come out as (1, 70),
    // (1, 90), (2, 50). The sort must stay stable: full ties keep the order messages() gave.
    std::stable_sort(ordered.begin(), ordered.end(), [](const auto &a, const auto &b) {
        if (a->position() != b->position())
            return a->position() < b->position();
        return a->value(StoredMessage::CreatedAt).toLongLong() < b->value(StoredMessage::CreatedAt).toLongLong();
    });
    return ordered;
}

std::optional<qint64> StoredConversation::highestPosition()
{
    ModelContext *context = modelContext();
    if (!context)
        return std::nullopt;
    return context->highestPositionOf(*this);
}
