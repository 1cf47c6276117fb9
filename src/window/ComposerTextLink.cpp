#include "window/ComposerTextLink.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QMouseEvent>
#include <QQuickTextDocument>
#include <QTextCursor>

namespace {

QTextDocument *documentOf(const QQuickItem &field)
{
    const auto *document = field.property("textDocument").value<QQuickTextDocument *>();
    return document ? document->textDocument() : nullptr;
}

} // namespace

ComposerTextLink::ComposerTextLink(QObject *parent)
    : QObject(parent)
{
}

void ComposerTextLink::setField(QQuickItem *field)
{
    if (m_field == field)
        return;
    disconnect(m_fieldConnection);
    if (m_field)
        m_field->removeEventFilter(this);
    m_history.reset();
    m_pieces.reset();
    m_field = field;
    if (field) {
        if (QTextDocument *document = documentOf(*field)) {
            m_pieces = std::make_unique<ComposerPieces>(*document);
            m_history = std::make_unique<ComposerHistory>(*field, *document, *m_pieces);
        }
        // The field's own report, after the whole edit, rather than the document's report of each
        // change: text set while the document is still telling of a change would go unreported.
        const QMetaObject &meta = *field->metaObject();
        const QMetaProperty text = meta.property(meta.indexOfProperty("text"));
        const QMetaMethod take = staticMetaObject.method(staticMetaObject.indexOfSlot("takeFieldText()"));
        m_fieldConnection = connect(field, text.notifySignal(), this, take);
        field->installEventFilter(this);
    }
    Q_EMIT fieldChanged();
    giveViewModelText();
}

void ComposerTextLink::setViewModel(ChatViewModel *viewModel)
{
    if (m_viewModel == viewModel)
        return;
    if (m_viewModel)
        m_viewModel->disconnect(this);
    m_viewModel = viewModel;
    if (viewModel) {
        connect(viewModel, &ChatViewModel::inputTextChanged, this, &ComposerTextLink::giveViewModelText);
        // What was typed in one chat is not undone into another.
        connect(viewModel, &ChatViewModel::currentConversationIDChanged, this, &ComposerTextLink::startHistoryAfresh);
    }
    Q_EMIT viewModelChanged();
    giveViewModelText();
}

bool ComposerTextLink::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_field || !m_pieces || !editable())
        return false;
    if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->matches(QKeySequence::Paste)) {
            const QString text = QGuiApplication::clipboard()->text();
            if (!takesPaste(text))
                return false;
            paste(text);
            return true;
        }
        if (!m_pieces->isCut())
            return false;
        const auto [start, end] = selection();
        const bool copies = key->matches(QKeySequence::Copy);
        if ((copies || key->matches(QKeySequence::Cut)) && start < end) {
            // The selection without the breaks between pieces.
            QGuiApplication::clipboard()->setText(m_pieces->text(start, end));
            if (!copies)
                paste({});
            return true;
        }
        // Deleting at a break between pieces deletes the character beyond it: the break goes first,
        // and the key does the rest.
        const bool back = key->key() == Qt::Key_Backspace;
        const int at = back ? start - 1 : start;
        if (start == end && (back || key->key() == Qt::Key_Delete) && m_pieces->isBreak(at)) {
            QTextCursor cursor(documentOf(*m_field));
            cursor.setPosition(at);
            cursor.setPosition(at + 1, QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
        }
        return false;
    }
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        QClipboard *clipboard = QGuiApplication::clipboard();
        if (mouse->button() != Qt::MiddleButton || !clipboard->supportsSelection())
            return false;
        const QString text = clipboard->text(QClipboard::Selection);
        if (!takesPaste(text))
            return false;
        int position = 0;
        QMetaObject::invokeMethod(m_field, "positionAt", Q_RETURN_ARG(int, position),
                                  Q_ARG(qreal, mouse->position().x()), Q_ARG(qreal, mouse->position().y()));
        m_field->setProperty("cursorPosition", position);
        paste(text);
        return true;
    }
    return false;
}

std::pair<int, int> ComposerTextLink::selection() const
{
    return {m_field->property("selectionStart").toInt(), m_field->property("selectionEnd").toInt()};
}

bool ComposerTextLink::takesPaste(const QString &text)
{
    return text.size() > ComposerHistory::bound || ComposerPieces::hasLongLine(text);
}

void ComposerTextLink::paste(const QString &text)
{
    const auto [start, end] = selection();
    if (ComposerPieces::hasLongLine(text))
        setHoldsLongLine(true);
    // Laid out once, in a new start of the history, rather than kept in it and then dropped.
    if (text.size() > ComposerHistory::bound) {
        m_history->replace(start, end, text);
        return;
    }
    QTextCursor cursor(documentOf(*m_field));
    cursor.setPosition(start);
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    m_pieces->insert(cursor, text);
    m_field->setProperty("cursorPosition", cursor.position());
}

void ComposerTextLink::startHistoryAfresh()
{
    if (m_history)
        m_history->startAfresh();
}

void ComposerTextLink::send()
{
    if (!m_viewModel)
        return;
    m_viewModel->sendMessage();
    if (m_viewModel && m_viewModel->inputText().isEmpty())
        startHistoryAfresh();
}

bool ComposerTextLink::editable() const
{
    return m_field && m_field->isEnabled() && !m_field->property("readOnly").toBool();
}

void ComposerTextLink::setHoldsLongLine(bool holds)
{
    if (m_holdsLongLine == holds)
        return;
    m_holdsLongLine = holds;
    Q_EMIT holdsLongLineChanged();
}

void ComposerTextLink::takeFieldText()
{
    // The history starting afresh empties the field for a moment before it puts the text back.
    if (m_history && m_history->isClearing())
        return;
    // Told while the field tells of its change: the field's font, which lays the document out
    // again, changes after it.
    if (m_pieces && m_pieces->isCut() != m_holdsLongLine) {
        QMetaObject::invokeMethod(
            this, [this] { setHoldsLongLine(m_pieces && m_pieces->isCut()); }, Qt::QueuedConnection);
    }
    if (!m_field || !m_viewModel)
        return;
    m_handed = m_pieces ? m_pieces->text() : m_field->property("text").toString();
    m_viewModel->setInputText(m_handed);
}

void ComposerTextLink::giveViewModelText()
{
    if (!m_field || !m_viewModel)
        return;
    // The text the field has just handed over comes back here too, as the same string.
    const QString &wanted = m_viewModel->inputText();
    if (wanted.isSharedWith(m_handed) || wanted == m_handed)
        return;
    m_handed = wanted;
    // Either way the field's history starts afresh with the view model's text.
    if (m_history && ComposerPieces::hasLongLine(wanted)) {
        setHoldsLongLine(true);
        m_history->replace(0, documentOf(*m_field)->characterCount() - 1, wanted);
    } else {
        m_field->setProperty("text", wanted);
        if (m_history)
            m_history->tookNewText();
    }
    m_field->setProperty("cursorPosition", m_field->property("length"));
}
