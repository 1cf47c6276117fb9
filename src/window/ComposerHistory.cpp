/*
 * Estimates what the undo history holds as the characters given to the document less those it has
 * now. Each reported change feeds the count, and an excess over the bound queues a check that
 * rebuilds the document from its own text. Rebuilding goes through ComposerPieces, which converts
 * between text and document positions.
 */
#include "window/ComposerHistory.h"

#include "platform/FreedMemory.h"
#include "window/ComposerPieces.h"

#include <QScopedValueRollback>

ComposerHistory::ComposerHistory(QQuickItem &field, QTextDocument &document, ComposerPieces &pieces, QObject *parent)
    : QObject(parent)
    , m_field(&field)
    , m_document(&document)
    , m_pieces(pieces)
    , m_given(document.characterCount())
{
    connect(&document, &QTextDocument::contentsChange, this, &ComposerHistory::follow);
}

void ComposerHistory::startAfresh()
{
    if (!m_document)
        return;
    // With 100,000 given and 40,000 present the excess is 60,000, within the 65,536 allowed, so
    // only the undo steps go. The count stays, as the document still stores those characters.
    if (m_given - m_document->characterCount() <= renewsFrom) {
        m_document->clearUndoRedoStacks();
        return;
    }
    const QString text = m_pieces.text();
    renew(text, m_pieces.textPosition(m_field ? m_field->property("cursorPosition").toInt() : 0));
}

void ComposerHistory::replace(int from, int to, QStringView text)
{
    if (!m_document)
        return;
    const QString before = m_pieces.text(0, from);
    const QString after = m_pieces.text(to, m_document->characterCount() - 1);
    QString whole;
    whole.reserve(before.size() + text.size() + after.size());
    whole.append(before).append(text).append(after);
    renew(whole, before.size() + text.size());
}

void ComposerHistory::tookNewText()
{
    if (m_document)
        m_given = m_document->characterCount();
}

void ComposerHistory::follow(int, int, int added)
{
    // Removals are not subtracted: ten characters typed and deleted leave the count ten above the
    // text.
    m_given += added;
    // Checked once the edit is over, not inside the document's report of it.
    if (!m_checkQueued && m_given - m_document->characterCount() > bound) {
        m_checkQueued = true;
        QMetaObject::invokeMethod(this, &ComposerHistory::checkBound, Qt::QueuedConnection);
    }
}

void ComposerHistory::checkBound()
{
    m_checkQueued = false;
    // Tested again, since the document may have been renewed while this call was queued.
    if (m_document && m_given - m_document->characterCount() > bound)
        startAfresh();
}

void ComposerHistory::renew(QStringView text, qsizetype cursor)
{
    // What the document held beyond its text: given back to the system once it is let go of.
    const bool dropsMuch = m_given - m_document->characterCount() > renewsFrom;
    m_document->setUndoRedoEnabled(false);
    {
        const QScopedValueRollback clearing(m_clearing, true);
        m_document->clear();
    }
    // Zeroed after clear, whose report also reaches follow, and before setText, whose report
    // counts the new text.
    m_given = 0;
    m_pieces.setText(text);
    // Undo stays off while a line is held in pieces (see ComposerPieces).
    if (!m_pieces.isCut())
        m_document->setUndoRedoEnabled(true);
    // Converted only now, because setText settles where the breaks fall.
    if (m_field)
        m_field->setProperty("cursorPosition", m_pieces.documentPosition(cursor));
    if (dropsMuch)
        FreedMemory::giveBack();
}
