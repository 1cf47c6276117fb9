#pragma once

#include <QString>
#include <QUrl>

// What a web view controller asks of its web view: load a page, run a script without reading a
// result, add a script to every page, end the page's renderer. The QML view implements it; tests
// give a fake.
class WebSurface
{
public:
    virtual ~WebSurface() = default;
    virtual void load(const QUrl &url) = 0;
    virtual void runScript(const QString &script) = 0;
    // A script run in the main frame of every document once it is parsed.
    virtual void addDocumentReadyScript(const QString &name, const QString &source) = 0;
    // Ends the renderer process of the page as a crash would; the view reports it as terminated.
    virtual void endRenderer() = 0;
};
