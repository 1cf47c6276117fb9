#include "rendering/SandboxedWebProfile.h"

#include "rendering/PageSchemeHandler.h"
#include "rendering/RequestBlocker.h"
#include "rendering/WebSchemes.h"

#include <QWebEngineProfile>
#include <QWebEngineSettings>

SandboxedWebProfile::SandboxedWebProfile(QObject *parent)
    : QObject(parent)
    , m_profile(new QWebEngineProfile(this)) // no storage name: off the record
    , m_pages(new PageSchemeHandler(this))
    , m_blocker(new RequestBlocker(this))
{
    m_profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    m_profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    m_profile->setUrlRequestInterceptor(m_blocker);
    m_profile->installUrlSchemeHandler(WebSchemes::pageScheme, m_pages);
    auto *settings = m_profile->settings();
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
}

SandboxedWebProfile::~SandboxedWebProfile()
{
    // Pages must go before their profile; owners delete their views first.
    m_profile->removeAllUrlSchemeHandlers();
}
