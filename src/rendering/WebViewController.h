#pragma once

#include "rendering/NetworkBlock.h"
#include "rendering/SandboxedWebProfile.h"

#include <QElapsedTimer>
#include <QJsonValue>
#include <QObject>
#include <QPointer>
#include <QQuickWebEngineProfile>
#include <QTimer>
#include <QUrl>
#include <QWebEngineNavigationRequest>
#include <QWebEngineNewWindowRequest>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

class QQuickWindow;
class WebSurface;

// The coordinator of one sandboxed web view: it serves the view's pages under a host of its own,
// decides every navigation, and turns the page's console lines into messages. The QML view
// forwards its signals here and does nothing else with them.
class WebViewController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("a base of the web view controllers")
    Q_PROPERTY(QObject *view READ view WRITE setView NOTIFY viewChanged FINAL)
    Q_PROPERTY(QQuickWebEngineProfile *profile READ profile CONSTANT FINAL)
    // The page's renderer process ended and the page has not loaded again since: the view shows
    // nothing of it, and its owner shows the page's source instead.
    Q_PROPERTY(bool terminated READ terminated NOTIFY terminatedChanged FINAL)

public:
    // No web view is taller: the engine's memory follows a view's height, and a view of some
    // 750,000 pixels crashes it. Content beyond is cut by its owner.
    static constexpr qreal maximumViewHeight = 4000;

    using Opener = std::function<void(const QUrl &)>;
    // Puts the network block in place and then runs the continuation; tests may defer it.
    using Installer = std::function<void(const NetworkBlock::Continuation &)>;

    ~WebViewController() override;

    [[nodiscard]] QObject *view() const { return m_view; }
    // The QML web view this controller drives.
    void setView(QObject *view);
    // Tests drive a fake surface instead of a view.
    void setSurface(WebSurface *surface);

    [[nodiscard]] QQuickWebEngineProfile *profile() const;
    // The address of the page the view shows now, or empty before the first.
    [[nodiscard]] QUrl pageUrl() const { return m_pageUrl; }
    // Where clicked links that may leave go; the desktop by default.
    void setOpener(Opener opener) { m_opener = std::move(opener); }
    void setInstaller(Installer installer) { m_installer = std::move(installer); }

    [[nodiscard]] bool terminated() const { return m_terminated; }

    // A console line of the page. A view takes at most twice the lines a page of ours sends in a
    // while: a frame the page made can print past the page's own limit. Lines beyond that are
    // dropped, but for the latest message, which arrives once the while is over. A live preview
    // that prints thousands of lines besides its messages has its renderer ended, and nothing more
    // is taken from it until a page loads again.
    Q_INVOKABLE void consoleMessage(const QString &message);
    // The view's renderer process ended (crashed, killed or out of memory): the page loads again,
    // once in this controller's life, so a page that ends its renderer every time it runs ends one
    // more, not one after another.
    Q_INVOKABLE void rendererTerminated();
    Q_INVOKABLE void loadFinished(const QUrl &url, bool succeeded);
    Q_INVOKABLE void navigationRequested(QWebEngineNavigationRequest *request);
    Q_INVOKABLE void newWindowRequested(QWebEngineNewWindowRequest *request);
    // The user clicked in the view (or pressed Return in it): a link navigation right after it is
    // theirs. A navigation the page starts by script is reported as a link too, and without a
    // click it opens nothing.
    void userClicked();

    // True when a navigation may go ahead; a clicked link that may leave is opened outside first,
    // and takes the click with it.
    [[nodiscard]] bool decideNavigation(const QUrl &url, bool mainFrame, bool linkClicked);

Q_SIGNALS:
    void viewChanged();
    void terminatedChanged();

private Q_SLOTS:
    // The view's console signal, connected by index: its first argument, an enum, is an int.
    void consoleLine(int level, const QString &message);

protected:
    WebViewController(SandboxedWebProfile::Kind kind, QObject *parent);

    bool eventFilter(QObject *watched, QEvent *event) override;

    // Serves `html` as the view's page under a new address and loads it.
    void showPage(QByteArray html);
    void runScript(const QString &script);
    void addDocumentReadyScript(const QString &name, const QString &source);
    // Runs `then` once the network block is in place (or known to be missing), unless this
    // controller is gone by then.
    void installNetworkBlock(std::function<void(bool blocked)> then);
    [[nodiscard]] bool hasSurface() const { return m_surface != nullptr; }
    void openOutside(const QUrl &url);

    // A view or surface is now attached: load the first page if there is one.
    virtual void surfaceAttached() {}
    virtual void pageLoaded() {}
    // Shows the current page again, in a new renderer. A controller whose page state lives beside
    // the page (a pending call, a pushed style) clears it first.
    virtual void reloadAfterTermination();
    virtual void messageReceived(const QString &name, const QJsonValue &body) = 0;
    // Whether a link the user clicked leaves the application: only the reply view's links, and
    // only those its own text holds, never one its page made up.
    [[nodiscard]] virtual bool opensLink(const QUrl &) const { return false; }

private:
    // The shared profile; it may go first at exit.
    QPointer<SandboxedWebProfile> m_web;
    QString m_host;
    // A live preview's page has a renderer process of its own, which may be ended for it alone.
    bool m_ownsRenderer = false;
    QUrl m_pageUrl;
    // The page at m_pageUrl, shared with the scheme handler that serves it.
    QByteArray m_page;
    int m_pageCount = 0;
    bool m_terminated = false;
    bool m_reloadedAfterTermination = false;
    QPointer<QObject> m_view;
    std::unique_ptr<WebSurface> m_viewSurface;
    WebSurface *m_surface = nullptr;
    void watchWindow(QQuickWindow *window);

    void listenToConsole(QObject *view);
    // Counts a line that is not a message, and ends the page's renderer past the limit.
    void countStrayLine();
    void deliver(const QString &line);
    void deliverHeld();

    QElapsedTimer m_linesSince;
    int m_lines = 0;
    QElapsedTimer m_strayLinesSince;
    int m_strayLines = 0;
    // The page's renderer was ended for printing too much, and no other page has loaded since.
    bool m_ended = false;
    QUrl m_endedPage;
    // Each kind of page has one handler, whose latest message says all it has to say.
    QString m_heldLine;
    QTimer m_heldTimer;

    Opener m_opener;
    Installer m_installer;
    // The view's window, whose input tells the user's clicks from the page's own navigations.
    QPointer<QQuickWindow> m_window;
    QElapsedTimer m_sinceClick;
};
