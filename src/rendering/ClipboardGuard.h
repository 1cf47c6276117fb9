#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QQuickItem;
class QQuickWindow;

// Keeps a generated page off the clipboard and the primary selection. Its script can neither copy
// nor hear a copy (the page scripts see to that), but a page that selects text while the user
// clicks it (a field it fills and selects) still sets the primary selection, and the copy keys
// copy whatever it selected: so the copy and cut keys never reach the page, and while the page has
// the keyboard's focus, what the primary selection takes from this process is put back to what it
// held when the page got the focus. Main thread.
class ClipboardGuard final : public QObject
{
    Q_OBJECT

public:
    explicit ClipboardGuard(QObject *parent = nullptr);
    ~ClipboardGuard() override;

    // The web view whose page is kept off; null for none.
    void setView(QQuickItem *view);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void focusChanged(bool focused);
    void watchWindow(QQuickWindow *window);
    void selectionTaken();

    QPointer<QQuickItem> m_view;
    QPointer<QQuickWindow> m_window;
    QString m_selection;
    bool m_restoring = false;
};
