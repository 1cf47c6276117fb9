#pragma once

#include "access/OwnKeys.h"
#include "store/AIModel.h"

#include <QObject>

class OwnKeyRouting;

// The user's own keys as the windows and the chat view model watch them: whether an own key
// serves a model, and whether own keys serve every model. Main thread.
//
// It follows the saved set of OwnKeyRouting (as loaded, read again or saved); `setOwnKeys` sets
// it directly. This object never writes the key store.
class OwnKeyCoverage final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool ownKeysCoverEveryModel READ ownKeysCoverEveryModel NOTIFY ownKeysChanged)

public:
    explicit OwnKeyCoverage(OwnKeys keys, QObject *parent = nullptr);
    // Starts with the routing's saved set and follows its changes.
    explicit OwnKeyCoverage(OwnKeyRouting &routing, QObject *parent = nullptr);
    ~OwnKeyCoverage() override;

    // Starts with the saved set; created after the saved keys were loaded.
    static OwnKeyCoverage &shared();

    [[nodiscard]] const OwnKeys &ownKeys() const { return m_ownKeys; }
    // The set the answers below are given for.
    [[nodiscard]] const OwnKeys &activeOwnKeys() const { return m_ownKeys; }
    // Notifies only when the set (keys or region) changed.
    void setOwnKeys(OwnKeys keys);

    // Whether an own key serves the model; for Vor, whether own keys serve every model.
    [[nodiscard]] bool ownKeyCovers(AIModel model) const;
    // The same by the model's slug, for the views; false for a slug of no model.
    Q_INVOKABLE bool ownKeyCovers(const QString &modelSlug) const;
    // Whether an own key serves every model of the catalogue but Vor.
    [[nodiscard]] bool ownKeysCoverEveryModel() const;

Q_SIGNALS:
    void ownKeysChanged();

private:
    OwnKeys m_ownKeys;
};
