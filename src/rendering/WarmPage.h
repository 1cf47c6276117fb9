#pragma once

#include <QObject>
#include <QPointer>
#include <QWebEngineLoadingInfo>
#include <QtQml/qqmlparserstatus.h>
#include <QtQml/qqmlregistration.h>

class QQuickItem;
class RichReplyController;

// One hidden reply page, made ahead of the first and let go once it has loaded: the reply pages'
// profile (with it the web engine's start), then a reply page's controller and web view, made and
// loaded as a reply's are. Each step takes a turn of the event loop of its own. The page is no
// one's: it is in no window and on no list, and this object deletes itself once the page is gone.
// Main thread.
class WarmPage : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)

public:
    explicit WarmPage(QObject *parent = nullptr);
    ~WarmPage() override;

    void classBegin() override {}
    void componentComplete() override;

private Q_SLOTS:
    // The view's loading signal, connected by index: the view's class is private to QtWebEngine.
    void loadingChanged(const QWebEngineLoadingInfo &info);

private:
    void later(void (WarmPage::*step)());
    void startEngine();
    void makePage();
    void finish();
    void dropPage();

    QPointer<RichReplyController> m_controller;
    QPointer<QQuickItem> m_view;
};
