#pragma once

#include <QObject>
#include <QUrl>

class PageSchemeHandler;
class QQuickWebEngineProfile;
class RequestBlocker;

// An off-the-record web profile that serves our pages from memory and blocks every network load.
// Pages built on it keep nothing on disk and reach nothing outside the process. There is one per
// kind of web view, shared by all views of that kind.
class SandboxedWebProfile final : public QObject
{
    Q_OBJECT

public:
    enum class Kind { Rich, Diagram, Preview };

    explicit SandboxedWebProfile(Kind kind, QObject *parent = nullptr);
    ~SandboxedWebProfile() override;

    // The profile of a kind, made at first use and kept until the application exits.
    [[nodiscard]] static SandboxedWebProfile &forKind(Kind kind);

    [[nodiscard]] Kind kind() const { return m_kind; }
    [[nodiscard]] QQuickWebEngineProfile *profile() const { return m_profile; }
    [[nodiscard]] PageSchemeHandler *pages() const { return m_pages; }
    [[nodiscard]] RequestBlocker *blocker() const { return m_blocker; }

    // A fresh host of the page scheme for one view's pages. Hosts of the kinds that run only our
    // bundled script are names under one site per kind, whose pages may share a renderer; a
    // preview's host is a site of its own, so it always has a renderer of its own.
    [[nodiscard]] static QString newHost(Kind kind);
    [[nodiscard]] static QUrl pageUrl(const QString &host, const QString &path);

    // Adds a main-world script to the scripts of `owner`, a profile or a QML web view. With
    // `atCreation` it runs when a document is created, else once it is parsed.
    static void addUserScript(QObject *owner, const QString &name, const QString &source, bool atCreation,
                              bool allFrames);

private:
    Kind m_kind;
    QQuickWebEngineProfile *m_profile = nullptr;
    PageSchemeHandler *m_pages = nullptr;
    RequestBlocker *m_blocker = nullptr;
};
