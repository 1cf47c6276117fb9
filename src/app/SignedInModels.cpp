#include "app/SignedInModels.h"

#include "app/AuthViewModel.h"
#include "app/OwnKeyRowsModel.h"
#include "app/SettingsViewModel.h"
#include "window/ChatWindowState.h"

namespace {
// Deleted once the views that were torn down with it are gone: they may still be waiting for
// their own deletion and hold it until then.
template <typename T>
void dropLater(std::unique_ptr<T> &model)
{
    if (model)
        model.release()->deleteLater();
}
} // namespace

SignedInModels::SignedInModels(AuthViewModel &auth, Factories factories, QObject *parent)
    : QObject(parent)
    , m_auth(auth)
    , m_factories(std::move(factories))
{
    connect(&m_auth, &AuthViewModel::isAuthenticatedChanged, this, &SignedInModels::followAuthentication);
    followAuthentication();
}

SignedInModels::~SignedInModels() = default;

void SignedInModels::followAuthentication()
{
    const bool signedIn = m_auth.isAuthenticated();
    if (signedIn == m_windowShown)
        return;
    if (signedIn) {
        m_windowState = m_factories.windowState();
        connect(m_windowState.get(), &ChatWindowState::settingsOpening, this, &SignedInModels::openSettings);
        connect(m_windowState.get(), &ChatWindowState::settingsClosed, this, &SignedInModels::closeSettings);
        Q_EMIT windowStateChanged();
        m_windowShown = true;
        Q_EMIT windowShownChanged();
        return;
    }
    // The window goes first, then what it read: the old chat, its draft and its runs (its view
    // model cancels them as it goes).
    m_windowShown = false;
    Q_EMIT windowShownChanged();
    closeSettings();
    if (m_windowState) {
        m_windowState->disconnect(this);
        dropLater(m_windowState);
        Q_EMIT windowStateChanged();
    }
}

void SignedInModels::openSettings()
{
    closeSettings();
    m_settingsKeys = m_factories.settingsKeys();
    m_settingsModel = m_factories.settingsModel();
    Q_EMIT settingsModelsChanged();
}

void SignedInModels::closeSettings()
{
    if (!m_settingsKeys && !m_settingsModel)
        return;
    dropLater(m_settingsKeys);
    dropLater(m_settingsModel);
    Q_EMIT settingsModelsChanged();
}
