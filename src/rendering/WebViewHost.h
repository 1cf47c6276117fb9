#pragma once

#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class WebViewController;

// Holds one sandboxed web view, sized to the host, for a row that a list may throw away. The view
// is made in the engine's own context, not the row's: a list clears a row's context before it
// deletes the row, a page may still be navigating then, and QtWebEngine cannot hand a navigation
// to a view without a context. The view goes, its page stopped, when the host goes. However tall
// the host, the view is no taller than WebViewController::maximumViewHeight.
class WebViewHost : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(WebViewController *controller READ controller WRITE setController NOTIFY controllerChanged FINAL)
    // Whether the page takes clicks and keys (its focus follows the host's).
    Q_PROPERTY(bool interactive READ interactive WRITE setInteractive NOTIFY interactiveChanged FINAL)
    Q_PROPERTY(bool scrollBars READ scrollBars WRITE setScrollBars NOTIFY scrollBarsChanged FINAL)
    // The web view, once made.
    Q_PROPERTY(QQuickItem *view READ view NOTIFY viewChanged FINAL)

public:
    explicit WebViewHost(QQuickItem *parent = nullptr);
    ~WebViewHost() override;

    [[nodiscard]] WebViewController *controller() const { return m_controller; }
    void setController(WebViewController *controller);
    [[nodiscard]] bool interactive() const { return m_interactive; }
    void setInteractive(bool interactive);
    [[nodiscard]] bool scrollBars() const { return m_scrollBars; }
    void setScrollBars(bool scrollBars);
    [[nodiscard]] QQuickItem *view() const { return m_view; }

    // A sandboxed web view for `controller`, made in `engine`'s root context and owned by the
    // caller; null, with the reason logged, when it could not be made.
    [[nodiscard]] static QQuickItem *createView(QQmlEngine &engine, WebViewController &controller, bool interactive,
                                                bool scrollBars);

Q_SIGNALS:
    void controllerChanged();
    void interactiveChanged();
    void scrollBarsChanged();
    void viewChanged();

protected:
    void componentComplete() override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    void makeView();
    void dropView();
    void pass(const char *name, const QVariant &value) const;
    // The host's size, no taller than a web view may be.
    [[nodiscard]] QSizeF viewSize() const;

    QPointer<WebViewController> m_controller;
    bool m_interactive = true;
    bool m_scrollBars = true;
    QPointer<QQuickItem> m_view;
};
