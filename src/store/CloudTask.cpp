/*
 * Fills in a new background request, or leaves the values unset for ModelContext to load from a
 * row.
 */
#include "store/CloudTask.h"

using namespace Qt::StringLiterals;

const EntityDescription &CloudTask::entityDescription()
{
    return StoreSchema::cloudTask();
}

CloudTask::CloudTask(FromStore)
    : PersistentModel(entityDescription())
{
}

// Delegates so that a task made without arguments still gets an id, a status and a creation time.
CloudTask::CloudTask()
    : CloudTask(QString(), QString(), std::nullopt, QString())
{
}

CloudTask::CloudTask(const QString &prompt, const QString &modelSlug, const std::optional<QUuid> &conversationID,
                     const QString &deviceID)
    : PersistentModel(entityDescription())
{
    setId(QUuid::createUuid());
    setPrompt(prompt);
    setModelSlug(modelSlug);
    setStatusRaw(u"pending"_s);
    setCreatedAt(QDateTime::currentDateTimeUtc());
    setConversationID(conversationID);
    setDeviceID(deviceID);
}
