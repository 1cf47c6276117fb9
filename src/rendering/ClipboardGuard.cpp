#include "rendering/ClipboardGuard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>

#include <utility>

ClipboardGuard::ClipboardGuard(QObject *parent)
    : QObject(parent)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    connect(clipboard, &QClipboard::dataChanged, this, [this] { taken(QClipboard::Clipboard); });
    connect(clipboard, &QClipboard::selectionChanged, this, [this] { taken(QClipboard::Selection); });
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
    if (!focused)
        return;
    // Read now, before the page can change them; another application's selection is asked for.
    const QClipboard *clipboard = QGuiApplication::clipboard();
    m_clipboard = clipboard->text(QClipboard::Clipboard);
    m_selection = clipboard->supportsSelection() ? clipboard->text(QClipboard::Selection) : QString();
}

void ClipboardGuard::watchWindow(QQuickWindow *window)
{
    if (m_window == window)
        return;
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = window;
    if (m_window)
        m_window->installEventFilter(this);
}

bool ClipboardGuard::eventFilter(QObject *watched, QEvent *event)
{
    // Keys reach the window before the page.
    if (watched != m_window || event->type() != QEvent::KeyPress || !m_view || !m_view->hasActiveFocus())
        return false;
    const auto *key = static_cast<QKeyEvent *>(event);
    return key->matches(QKeySequence::Copy) || key->matches(QKeySequence::Cut);
}

void ClipboardGuard::taken(int mode)
{
    if (m_restoring || !m_view || !m_view->hasActiveFocus())
        return;
    const auto which = QClipboard::Mode(mode);
    QClipboard *clipboard = QGuiApplication::clipboard();
    // The page writes through this process; what another application takes meanwhile is theirs.
    if (which == QClipboard::Selection ? !clipboard->ownsSelection() : !clipboard->ownsClipboard())
        return;
    const QString &kept = which == QClipboard::Selection ? m_selection : m_clipboard;
    if (clipboard->text(which) == kept)
        return;
    m_restoring = true;
    if (kept.isEmpty())
        clipboard->clear(which);
    else
        clipboard->setText(kept, which);
    m_restoring = false;
}
