#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QWebEngineUrlSchemeHandler>

// Serves pages and their resources from memory under the page scheme, by path.
class PageSchemeHandler final : public QWebEngineUrlSchemeHandler
{
    Q_OBJECT

public:
    explicit PageSchemeHandler(QObject *parent = nullptr);

    // `path` starts with "/", e.g. "/index.html".
    void setResource(const QString &path, QByteArray content, QByteArray mimeType);
    void removeResource(const QString &path);

    void requestStarted(QWebEngineUrlRequestJob *job) override;

private:
    struct Resource {
        QByteArray content;
        QByteArray mimeType;
    };
    QHash<QString, Resource> m_resources;
};
