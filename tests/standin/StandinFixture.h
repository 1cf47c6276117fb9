#pragma once

#include "StandinServer.h"
#include "account/GoogleOAuth.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>

// A stand-in on a free port whose certificate this process trusts (as VANTRY_STANDIN_CA makes the
// application do), and a plain client for the steps a browser would take.
class StandinFixture
{
public:
    StandinFixture();
    ~StandinFixture();

    [[nodiscard]] QString url(const QString &path) const { return m_server.baseUrl().toString() + path; }

    struct Reply {
        int status = 0;
        QByteArray body;
        QByteArray location;
        QNetworkReply::NetworkError error = QNetworkReply::NoError;
    };
    // Runs one request to its end without following redirects.
    Reply get(const QUrl &url);
    Reply post(const QUrl &url, const QByteArray &contentType, const QByteArray &body,
               const QList<QPair<QByteArray, QByteArray>> &headers = {});

    // What Google sign-in gives the application: tokens from the test routes, by the code flow.
    struct GoogleTokens {
        QString idToken;
        QString refreshToken;
        QString accessToken;
    };
    GoogleTokens signInWithGoogle(const QString &nonce = QStringLiteral("nonce-1"));
    // The session those tokens make, valid for the rest of a test.
    [[nodiscard]] static GoogleSession sessionOf(const GoogleTokens &tokens);

    // The claims of a JSON Web Token, unchecked.
    [[nodiscard]] static QJsonObject claims(const QString &token);

    StandinServer m_server{StandinServer::Options{}};
    QNetworkAccessManager m_network;

private:
    Reply run(QNetworkReply *reply);
    QByteArray m_savedClientId;
    bool m_hadClientId = false;
};
