#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QStringView>
#include <QTextDocument>

class ComposerPieces;

// The composer's edit history (what Ctrl+Z undoes), kept to the text it was typed for: the link
// starts it afresh for another chat and after a send, and it holds at most `bound` characters
// beyond the text shown, so pastes and deletions of megabytes do not pile up in memory. Qt's
// document keeps every character it was given while it can undo (its store of text only grows)
// and lets go of them only when it is cleared: starting afresh clears it and puts the text back.
// An edit that takes the history past the bound is not kept in it; a paste over the bound goes
// in that way from the start, so it is laid out once. Main thread.
class ComposerHistory final : public QObject
{
    Q_OBJECT

public:
    // The characters the history may hold beyond the text shown (512 kB).
    static constexpr qsizetype bound = qsizetype(1) << 18;
    // Starting afresh puts the text back only when the history held more than this beyond it;
    // below, dropping the history is enough.
    static constexpr qsizetype renewsFrom = qsizetype(1) << 16;

    ComposerHistory(QQuickItem &field, QTextDocument &document, ComposerPieces &pieces, QObject *parent = nullptr);

    // Drops the history, and what it kept of texts no longer shown.
    void startAfresh();
    // Puts `text` in place of the document's part from `from` to `to` (document positions) as a
    // new start: not undoable, and nothing of the document before it kept. The cursor ends after
    // `text`.
    void replace(int from, int to, QStringView text);
    // The field's text was set whole: Qt cleared the document and its history with it.
    void tookNewText();
    // True while the document is being cleared to start afresh; the text it tells of then is none.
    [[nodiscard]] bool isClearing() const { return m_clearing; }

private:
    void follow(int from, int removed, int added);
    void checkBound();
    // The document becomes `text`, from nothing; the cursor goes to `cursor` (a text position).
    void renew(QStringView text, qsizetype cursor);

    QPointer<QQuickItem> m_field;
    QPointer<QTextDocument> m_document;
    ComposerPieces &m_pieces;
    // Characters the document was given since it was last cleared: the text shown, and what only
    // the history (or nothing) holds any more.
    qsizetype m_given = 0;
    bool m_checkQueued = false;
    bool m_clearing = false;
};
