#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QWebEngineUrlSchemeHandler>

// Serves pages from memory under the page scheme. Each page has a host of its own, so no two
// pages share an origin; a host serves only the one path of its current page. Script libraries
// the pages load are served from the resources under one fixed host, so a renderer parses and
// compiles each once for all its pages; that host serves nothing else.
class PageSchemeHandler final : public QWebEngineUrlSchemeHandler
{
    Q_OBJECT

public:
    explicit PageSchemeHandler(QObject *parent = nullptr);

    // `path` starts with "/", e.g. "/index.html". Replaces what the host served before.
    void setPage(const QString &host, const QString &path, QByteArray content,
                 QByteArray mimeType = QByteArrayLiteral("text/html"));
    void removePage(const QString &host);
    // Serves the resource file `resource` at `path` under the library host.
    void addLibrary(const QString &path, const QString &resource, QByteArray mimeType);
    [[nodiscard]] bool hasPage(const QString &host) const { return m_pages.contains(host); }

    void requestStarted(QWebEngineUrlRequestJob *job) override;

    // The host of the libraries; a page's host is a UUID, never this.
    static constexpr char libraryHost[] = "lib";

private:
    struct Library {
        QString resource;
        QByteArray mimeType;
    };
    QHash<QString, Library> m_libraries;
    struct Page {
        QString path;
        QByteArray content;
        QByteArray mimeType;
    };
    QHash<QString, Page> m_pages;
};
