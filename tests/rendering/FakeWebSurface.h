#pragma once

#include "rendering/WebSurface.h"

#include <QList>
#include <QStringList>

// Records what a controller asks of its web view.
class FakeWebSurface final : public WebSurface
{
public:
    void load(const QUrl &url) override { loads.append(url); }
    void runScript(const QString &script) override { scripts.append(script); }
    void addDocumentReadyScript(const QString &name, const QString &) override { documentScripts.append(name); }
    void endRenderer() override { ++renderersEnded; }

    QList<QUrl> loads;
    QStringList scripts;
    QStringList documentScripts;
    int renderersEnded = 0;
};

// The console line through which a page posts `body` to the handler `name`.
inline QString messageLine(const QString &name, const QByteArray &bodyJson)
{
    return QStringLiteral("\u0001vantry-message [\"") + name + QStringLiteral("\",") + QString::fromUtf8(bodyJson)
        + QStringLiteral("]");
}
