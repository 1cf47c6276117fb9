#pragma once

#include <QObject>

class PageSchemeHandler;
class QWebEngineProfile;
class RequestBlocker;

// An off-the-record web profile that serves our pages from memory and blocks every network load.
// Pages built on it keep nothing on disk and reach nothing outside the process.
class SandboxedWebProfile final : public QObject
{
    Q_OBJECT

public:
    explicit SandboxedWebProfile(QObject *parent = nullptr);
    ~SandboxedWebProfile() override;

    [[nodiscard]] QWebEngineProfile *profile() const { return m_profile; }
    [[nodiscard]] PageSchemeHandler *pages() const { return m_pages; }
    [[nodiscard]] RequestBlocker *blocker() const { return m_blocker; }

private:
    QWebEngineProfile *m_profile = nullptr;
    PageSchemeHandler *m_pages = nullptr;
    RequestBlocker *m_blocker = nullptr;
};
