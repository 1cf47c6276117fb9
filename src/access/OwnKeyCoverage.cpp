/*
 * Answers whether a saved own key serves a model, from a copy of the key set held here. The
 * routing constructor fills the copy and then replaces it through setOwnKeys at each savedChanged,
 * which in turn fires ownKeysChanged, so the answers never touch the key store.
 */
#include "access/OwnKeyCoverage.h"

#include "access/OwnKeyRouting.h"

OwnKeyCoverage::OwnKeyCoverage(OwnKeys keys, QObject *parent)
    : QObject(parent)
    , m_ownKeys(std::move(keys))
{
}

OwnKeyCoverage::OwnKeyCoverage(OwnKeyRouting &routing, QObject *parent)
    : OwnKeyCoverage(routing.saved(), parent)
{
    connect(&routing, &OwnKeyRouting::savedChanged, this, [this, &routing] { setOwnKeys(routing.saved()); });
}

OwnKeyCoverage::~OwnKeyCoverage() = default;

OwnKeyCoverage &OwnKeyCoverage::shared()
{
    static OwnKeyCoverage *instance = new OwnKeyCoverage(OwnKeyRouting::shared());
    return *instance;
}

void OwnKeyCoverage::setOwnKeys(OwnKeys keys)
{
    if (keys == m_ownKeys)
        return;
    m_ownKeys = std::move(keys);
    Q_EMIT ownKeysChanged();
}

bool OwnKeyCoverage::ownKeyCovers(AIModel model) const
{
    if (model == AIModel::Mix)
        return ownKeysCoverEveryModel();
    return m_ownKeys.provider(rawValue(model)).has_value();
}

bool OwnKeyCoverage::ownKeyCovers(const QString &modelSlug) const
{
    const std::optional<AIModel> model = fromRaw<AIModel>(modelSlug);
    return model && ownKeyCovers(*model);
}

bool OwnKeyCoverage::ownKeysCoverEveryModel() const
{
    if (m_ownKeys.isEmpty())
        return false;
    const QList<AIModel> models = allCases<AIModel>();
    // Mix is passed over here because ownKeyCovers(Mix) comes back to this function; each other
    // model is looked up by its raw value.
    return std::all_of(models.begin(), models.end(), [this](AIModel model) {
        return model == AIModel::Mix || m_ownKeys.provider(rawValue(model)).has_value();
    });
}
