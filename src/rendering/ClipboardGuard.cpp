#include "rendering/ClipboardGuard.h"

#include "core/EventWatch.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>

#include <utility>

ClipboardGuard::ClipboardGuard(QObject *parent)
    : QObject(parent)
{
    // Only the primary selection: the clipboard the page's script cannot reach, and the
    // application's own copy controls write it while the page keeps the focus.
    connect(QGuiApplication::clipboard(), &QClipboard::selectionChanged, this, &ClipboardGuard::selectionTaken);
}

ClipboardGuard::~ClipboardGuard()
{
    watchWindow(nullptr);
}

void ClipboardGuard::setView(QQuickItem *view)
{
    if (m_view == view)
        return;
    if (m_view)
        disconnect(m_view, nullptr, this, nullptr);
    m_view = view;
    if (view) {
        connect(view, &QQuickItem::activeFocusChanged, this, &ClipboardGuard::focusChanged);
        connect(view, &QQuickItem::windowChanged, this, &ClipboardGuard::watchWindow);
    }
    watchWindow(view ? view->window() : nullptr);
    focusChanged(view && view->hasActiveFocus());
}

void ClipboardGuard::focusChanged(bool focused)
{
    // Read now, before the page can change it; another application's selection is asked for.
    const QClipboard *clipboard = QGuiApplication::clipboard();
    if (focused && clipboard->supportsSelection())
        m_selection = clipboard->text(QClipboard::Selection);
}

void ClipboardGuard::watchWindow(QQuickWindow *window)
{
    watchEvents(m_window, window, this);
}

bool ClipboardGuard::eventFilter(QObject *watched, QEvent *event)
{
    // Keys reach the window before the page.
    if (watched != m_window || event->type() != QEvent::KeyPress || !m_view || !m_view->hasActiveFocus())
        return false;
    const auto *key = static_cast<QKeyEvent *>(event);
    return key->matches(QKeySequence::Copy) || key->matches(QKeySequence::Cut);
}

void ClipboardGuard::selectionTaken()
{
    if (m_restoring || !m_view || !m_view->hasActiveFocus())
        return;
    QClipboard *clipboard = QGuiApplication::clipboard();
    // The page writes through this process; what another application takes meanwhile is theirs.
    if (!clipboard->ownsSelection() || clipboard->text(QClipboard::Selection) == m_selection)
        return;
    m_restoring = true;
    if (m_selection.isEmpty())
        clipboard->clear(QClipboard::Selection);
    else
        clipboard->setText(m_selection, QClipboard::Selection);
    m_restoring = false;
}
