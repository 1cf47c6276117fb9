#include "rendering/SandboxedWebProfile.h"

#include "core/Log.h"
#include "rendering/PageSchemeHandler.h"
#include "rendering/RequestBlocker.h"
#include "rendering/WebMessages.h"
#include "rendering/WebSchemes.h"

#include <QCoreApplication>
#include <QQuickWebEngineProfile>
#include <QUuid>
#include <QWebEngineScript>

#include <array>

using namespace Qt::StringLiterals;

namespace {

QStringList messageNames(SandboxedWebProfile::Kind kind)
{
    switch (kind) {
    case SandboxedWebProfile::Kind::Rich:
        return {u"replySize"_s};
    case SandboxedWebProfile::Kind::Diagram:
        return {u"sizing"_s};
    case SandboxedWebProfile::Kind::Preview:
        return {u"previewSize"_s};
    }
    return {};
}

// The script libraries of a kind's pages: only the reply and diagram pages load any.
void addLibraries(PageSchemeHandler &pages, SandboxedWebProfile::Kind kind)
{
    const QByteArray script = QByteArrayLiteral("text/javascript");
    if (kind == SandboxedWebProfile::Kind::Rich) {
        pages.addLibrary(u"/markdown-it.min.js"_s, u":/web/markdown-it.min.js"_s, script);
        pages.addLibrary(u"/katex.min.js"_s, u":/web/katex.min.js"_s, script);
        pages.addLibrary(u"/katex.min.css"_s, u":/web/katex.min.css"_s, QByteArrayLiteral("text/css"));
    } else if (kind == SandboxedWebProfile::Kind::Diagram) {
        pages.addLibrary(u"/mermaid.min.js"_s, u":/web/mermaid.min.js"_s, script);
    }
}

} // namespace

SandboxedWebProfile::SandboxedWebProfile(Kind kind, QObject *parent)
    : QObject(parent)
    , m_kind(kind)
    , m_profile(new QQuickWebEngineProfile(this))
    , m_pages(new PageSchemeHandler(this))
    , m_blocker(new RequestBlocker(this))
{
    m_profile->setOffTheRecord(true);
    m_profile->setHttpCacheType(QQuickWebEngineProfile::MemoryHttpCache);
    m_profile->setPersistentCookiesPolicy(QQuickWebEngineProfile::NoPersistentCookies);
    m_profile->setSpellCheckEnabled(false);
    m_profile->setUrlRequestInterceptor(m_blocker);
    m_profile->installUrlSchemeHandler(WebSchemes::pageScheme, m_pages);
    // Downloads that no one accepts are cancelled by the profile itself.
    addUserScript(m_profile, u"vantry-no-webrtc"_s, WebMessages::webRtcRemovalScript(), true, true);
    addUserScript(m_profile, u"vantry-messages"_s, WebMessages::handlerScript(messageNames(kind)), true, true);
    addLibraries(*m_pages, kind);
}

SandboxedWebProfile::~SandboxedWebProfile()
{
    // Pages must go before their profile; owners delete their views first.
    m_profile->removeAllUrlSchemeHandlers();
}

namespace {

std::array<SandboxedWebProfile *, 3> sharedProfiles{};

// WebEngine tears its context down in a routine of its own at application exit; routines run
// last-added first, so the profiles go before it.
void deleteSharedProfiles()
{
    for (SandboxedWebProfile *&profile : sharedProfiles) {
        delete profile;
        profile = nullptr;
    }
}

} // namespace

SandboxedWebProfile &SandboxedWebProfile::forKind(Kind kind)
{
    auto &slot = sharedProfiles.at(static_cast<size_t>(kind));
    if (!slot) {
        slot = new SandboxedWebProfile(kind);
        qAddPostRoutine(&deleteSharedProfiles);
    }
    return *slot;
}

QString SandboxedWebProfile::newHost(Kind kind)
{
    // The engine makes a site of a host's last two names when the last one is a public suffix,
    // and of the whole host otherwise; "arpa" is one, and no page of the scheme reaches a network.
    const QString own = QUuid::createUuid().toString(QUuid::Id128);
    switch (kind) {
    case Kind::Rich:
        return own + u".rich-pages.arpa"_s;
    case Kind::Diagram:
        return own + u".diagram-pages.arpa"_s;
    case Kind::Preview:
        return own;
    }
    return own;
}

QUrl SandboxedWebProfile::pageUrl(const QString &host, const QString &path)
{
    QUrl url;
    url.setScheme(QString::fromLatin1(WebSchemes::pageScheme));
    url.setHost(host);
    url.setPath(path);
    return url;
}

void SandboxedWebProfile::addUserScript(QObject *owner, const QString &name, const QString &source, bool atCreation,
                                        bool allFrames)
{
    QWebEngineScript script;
    script.setName(name);
    script.setSourceCode(source);
    script.setInjectionPoint(atCreation ? QWebEngineScript::DocumentCreation : QWebEngineScript::DocumentReady);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(allFrames);
    // The collection's type is private to QtWebEngine; its insert() is reachable by name.
    QObject *scripts = owner ? owner->property("userScripts").value<QObject *>() : nullptr;
    const bool inserted = scripts
        && QMetaObject::invokeMethod(scripts, "insert", Qt::DirectConnection, Q_ARG(QWebEngineScript, script));
    if (!inserted)
        logLine(u"WebView", u"page script not installed: "_s + name, LogLevel::Warning);
}
