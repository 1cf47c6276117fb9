#pragma once

#include <QUrl>
#include <QWebEngineUrlRequestInterceptor>

// Lets a page load only from the page scheme and inline data; every other load (http, https,
// file, ws...) is blocked before it leaves the process.
class RequestBlocker final : public QWebEngineUrlRequestInterceptor
{
    Q_OBJECT

public:
    explicit RequestBlocker(QObject *parent = nullptr);

    void interceptRequest(QWebEngineUrlRequestInfo &info) override;

Q_SIGNALS:
    void requestBlocked(const QUrl &url);
};
