/*
 * Derives what an empty chat shows: a greeting with optional hints, or nothing but the fact that
 * no model is configured. Each followed change, and a new display name, recomputes the whole
 * Content, and update() then signals only the properties whose values differ.
 */
#include "EmptyStatePresenter.h"

#include "Greeting.h"
#include "access/APIEndpoint.h"
#include "access/OwnKeyRouting.h"
#include "chat/ChatViewModel.h"

using namespace Qt::StringLiterals;

EmptyStatePresenter::EmptyStatePresenter(ChatViewModel &viewModel, OwnKeyRouting &ownKeys, QString proxyBaseURL,
                                         QObject *parent)
    : QObject(parent)
    , m_viewModel(&viewModel)
    , m_ownKeys(ownKeys)
    , m_proxyBaseURL(std::move(proxyBaseURL))
{
    connect(&viewModel, &ChatViewModel::greetingIndexChanged, this, &EmptyStatePresenter::update);
    connect(&viewModel, &ChatViewModel::modeChanged, this, &EmptyStatePresenter::update);
    connect(&ownKeys, &OwnKeyRouting::savedChanged, this, &EmptyStatePresenter::update);
    update();
}

EmptyStatePresenter::Content EmptyStatePresenter::content(bool configured, AppMode mode, int greetingIndex,
                                                          const std::optional<QString> &name)
{
    Content content;
    content.configured = configured;
    // Greeting and hints keep their default values here, so losing the configuration also takes
    // away what was shown before.
    if (!configured)
        return content;
    content.greeting = Greeting::text(greetingIndex, name);
    // Voduzo can be turned on from + only in chat mode (Code has it always on, the media modes
    // never), and Cloud exists only there.
    if (mode == AppMode::Chat)
        content.hints = {u"Turn on Voduzo Mode from + to let the assistant work on your computer."_s,
                         u"Or press Cloud to run it in the background while you keep typing."_s};
    return content;
}

QString EmptyStatePresenter::noModelTitle()
{
    return u"This build can't reach a model"_s;
}

QString EmptyStatePresenter::noModelText()
{
    return u"Set PROXY_BASE_URL to your server's address when you build Vantry (or in the environment "
           u"before you start it), or add your own provider key in Settings."_s;
}

void EmptyStatePresenter::setDisplayName(const QString &name)
{
    if (m_displayName == name)
        return;
    m_displayName = name;
    Q_EMIT displayNameChanged();
    update();
}

void EmptyStatePresenter::update()
{
    // With the view model gone the last content simply stays, and no signal is sent.
    if (!m_viewModel)
        return;
    // An empty display name counts as no name, so Greeting::text() gets nullopt rather than an
    // empty string to address.
    const std::optional<QString> name = m_displayName.isEmpty() ? std::nullopt : std::optional(m_displayName);
    const Content now = content(AppConfig::isConfigured(m_proxyBaseURL, m_ownKeys.saved()), m_viewModel->mode(),
                                m_viewModel->greetingIndex(), name);
    // The new content is in place before the first signal, so a handler of configuredChanged
    // already reads the matching greeting and hints. The comparisons use the two local copies, so
    // they hold even if a handler causes another update().
    const Content was = std::exchange(m_content, now);
    if (was.configured != now.configured)
        Q_EMIT configuredChanged();
    if (was.greeting != now.greeting)
        Q_EMIT greetingChanged();
    if (was.hints != now.hints)
        Q_EMIT hintsChanged();
}
