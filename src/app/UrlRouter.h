#pragma once

#include <QObject>
#include <QUrl>

class ConnectorRegistry;
class GoogleOAuth;

// Where a URL opened in the application goes: a sign-in return to the sign-in waiting for it, a
// connector's return to the connectors; anything else is logged (without its query) and dropped.
// Main thread.
class UrlRouter final : public QObject
{
    Q_OBJECT

public:
    UrlRouter(GoogleOAuth &signIn, ConnectorRegistry &connectors, QObject *parent = nullptr);

    void open(const QUrl &url);

    // Scheme, host and path only: a query or fragment can carry codes and tokens.
    [[nodiscard]] static QString loggable(const QUrl &url);

private:
    GoogleOAuth &m_signIn;
    ConnectorRegistry &m_connectors;
};
