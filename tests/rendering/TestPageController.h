#pragma once

#include "rendering/LinkPolicy.h"
#include "rendering/WebViewController.h"

#include <QJsonValue>
#include <QList>
#include <QUrl>

// Serves any test page on the profile of a kind, and keeps what it is told.
class TestPageController final : public WebViewController
{
public:
    explicit TestPageController(SandboxedWebProfile::Kind kind = SandboxedWebProfile::Kind::Rich)
        : WebViewController(kind, nullptr)
    {
        setOpener([this](const QUrl &url) { opened.append(url); });
    }
    void show(const QByteArray &html) { showPage(html); }

    QList<QUrl> opened;
    QList<QJsonValue> messages;
    // The reply text whose links leave when clicked, as the reply view's do.
    QString reply;

protected:
    void messageReceived(const QString &, const QJsonValue &body) override { messages.append(body); }
    [[nodiscard]] bool opensLink(const QUrl &url) const override { return LinkPolicy::writtenIn(reply, url); }
};

// A window that holds one sandboxed web view driven by the initial property "controller".
inline const QByteArray testPageWindow = R"(
    import QtQuick
    import Vantry.Web
    Window {
        id: window
        required property WebViewController controller
        width: 300; height: 200; visible: true
        WebViewHost { anchors.fill: parent; controller: window.controller }
    }
)";
