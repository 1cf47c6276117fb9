// Bedrock names models its own way, and what a key may call depends on the region and on what the
// account switched on: the app's model slug is matched against the region's catalogue.
#include "access/OwnKeyClient.h"

#include <QJsonArray>
#include <QMutexLocker>
#include <QRegularExpression>

#include <algorithm>
#include <exception>

using namespace Qt::StringLiterals;

namespace {
// Gives the sort class of an id, lowest first. "global.anthropic.x" gives 0, "eu.anthropic.x" has
// three dot-separated parts and gives 1, and "anthropic.x" has two and gives 2.
int bedrockRank(const QString &id)
{
    if (id.startsWith(u"global."))
        return 0;
    return id.split(u'.', Qt::SkipEmptyParts).size() >= 3 ? 1 : 2;
}
} // namespace

QStringList OwnKeyClient::rankBedrock(QStringList ids)
{
    std::sort(ids.begin(), ids.end(), [](const QString &a, const QString &b) {
        const int rankA = bedrockRank(a);
        const int rankB = bedrockRank(b);
        if (rankA != rankB)
            return rankA < rankB;
        // Descending text order puts the later of two otherwise equal dated ids first: "-20250929"
        // comes before "-20250514". bedrockMatch takes the first hit, so this order decides which
        // id is called.
        return QString::compare(a, b, Qt::CaseSensitive) > 0;
    });
    return ids;
}

std::optional<QString> OwnKeyClient::bedrockMatch(const QString &slug, const QStringList &ids)
{
    const QString name = OwnKeys::nativeModel(slug, KeyProvider::Bedrock);
    // The name is the whole id or its whole last part, then only a date, a version and a revision.
    const QRegularExpression pattern(u"(^|\\.)"_s + QRegularExpression::escape(name)
                                     + u"(-[0-9]{8})?(-v?[0-9]+)?(:[0-9]+)?$"_s);
    for (const QString &id : ids) {
        // For the name "model-x", "us.vendor.model-x-20250514-v1:0" matches: a dot stands before
        // the name, and date, version and revision follow. "model-x-fast" does not, as "-fast"
        // fits none of the optional tails.
        if (pattern.match(id).hasMatch())
            return id;
    }
    return std::nullopt;
}

// Joins two listings and tolerates the failure of one as long as the other brought ids. An empty
// list is returned and cached only when both requests succeeded.
QCoro::Task<QStringList> OwnKeyClient::bedrockCatalog(CancellationToken token)
{
    auto self = shared_from_this();
    {
        // The inner block releases the lock before the first co_await. Held across the wait, it
        // would block the main thread as soon as another call wanted the cache.
        QMutexLocker locker(&m_lock);
        // A copy: co_return of a stored value would move it out of the cache.
        if (m_bedrockModels)
            co_return QStringList(*m_bedrockModels);
    }
    // Without a valid region the addresses below have no host, and `get` refuses them before
    // anything is sent.
    const QString control = bedrockControlUrl().value_or(QString());

    QStringList ids;
    std::exception_ptr profilesError;
    try {
        auto reading = get(control + u"/inference-profiles?maxResults=1000&type=SYSTEM_DEFINED"_s,
                           KeyProvider::Bedrock, token);
        const QJsonObject profiles = co_await std::move(reading);
        const QJsonArray summaries = profiles.value(u"inferenceProfileSummaries").toArray();
        for (const QJsonValue &entry : summaries) {
            const QJsonObject profile = entry.toObject();
            const QJsonValue status = profile.value(u"status");
            // Only a status that is present and differs from ACTIVE drops a profile; an entry
            // without a status is kept.
            if (status.isString() && status.toString() != u"ACTIVE")
                continue;
            if (const QJsonValue id = profile.value(u"inferenceProfileId"); id.isString())
                ids.append(id.toString());
        }
    } catch (...) {
        profilesError = std::current_exception();
    }
    // A cancellation ends the call here, before the second request goes out; other errors wait
    // until the second listing has been tried.
    if (profilesError && isCancellation(profilesError))
        std::rethrow_exception(profilesError);

    std::exception_ptr modelsError;
    try {
        auto reading = get(control + u"/foundation-models?byInferenceType=ON_DEMAND"_s, KeyProvider::Bedrock, token);
        const QJsonObject models = co_await std::move(reading);
        const QJsonArray summaries = models.value(u"modelSummaries").toArray();
        for (const QJsonValue &entry : summaries) {
            if (const QJsonValue id = entry.toObject().value(u"modelId"); id.isString())
                ids.append(id.toString());
        }
    } catch (...) {
        modelsError = std::current_exception();
    }
    if (modelsError) {
        if (isCancellation(modelsError))
            std::rethrow_exception(modelsError);
        // With no ids at all, the error of the first listing takes precedence over that of the
        // second.
        if (ids.isEmpty())
            std::rethrow_exception(profilesError ? profilesError : modelsError);
    } else if (profilesError && ids.isEmpty()) {
        std::rethrow_exception(profilesError);
    }

    ids.removeDuplicates();
    QStringList ranked = rankBedrock(std::move(ids));
    QMutexLocker locker(&m_lock);
    m_bedrockModels = ranked;
    co_return ranked;
}

// Only a hit is remembered. A miss throws with the slug and region, and the next call matches
// against the cached catalogue again.
QCoro::Task<QString> OwnKeyClient::bedrockModelID(QString slug, CancellationToken token)
{
    auto self = shared_from_this();
    {
        QMutexLocker locker(&m_lock);
        if (const auto known = m_bedrockIDs.constFind(slug); known != m_bedrockIDs.constEnd())
            co_return *known;
    }
    auto reading = bedrockCatalog(token);
    const QStringList catalog = co_await std::move(reading);
    const std::optional<QString> id = bedrockMatch(slug, catalog);
    if (!id)
        throw OwnKeyError(OwnKeyError::NotOnBedrock{slug, m_keys.bedrockRegion});
    QMutexLocker locker(&m_lock);
    m_bedrockIDs.insert(slug, *id);
    co_return *id;
}
