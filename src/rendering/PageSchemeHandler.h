#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QWebEngineUrlSchemeHandler>

// Serves pages from memory under the page scheme. Each page has a host of its own, so no two
// pages share an origin; a host serves only the one path of its current page.
class PageSchemeHandler final : public QWebEngineUrlSchemeHandler
{
    Q_OBJECT

public:
    explicit PageSchemeHandler(QObject *parent = nullptr);

    // `path` starts with "/", e.g. "/index.html". Replaces what the host served before.
    void setPage(const QString &host, const QString &path, QByteArray content,
                 QByteArray mimeType = QByteArrayLiteral("text/html"));
    void removePage(const QString &host);
    [[nodiscard]] bool hasPage(const QString &host) const { return m_pages.contains(host); }

    void requestStarted(QWebEngineUrlRequestJob *job) override;

private:
    struct Page {
        QString path;
        QByteArray content;
        QByteArray mimeType;
    };
    QHash<QString, Page> m_pages;
};
