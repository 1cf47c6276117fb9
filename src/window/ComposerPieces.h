#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringView>
#include <QTextDocument>

#include <optional>

class QTextCursor;

// Keeps a line of the composer's text too long to lay out at a key as several blocks of the
// field's document. Qt lays out a whole block at each change to it, and one line of a few hundred
// thousand characters takes it seconds, growing faster than the line. The breaks between the
// pieces of a line are this object's own: it knows them by position, follows them through every
// change of the document, and leaves them out of the text it keeps, so the text read is the text
// put in. The text is kept up to date at each change from the changed range alone: reading a long
// document whole at every key would cost more than the key. Undo is off while the document holds such breaks (an undone edit could bring a
// break back that this object no longer knows). Main thread.
class ComposerPieces final : public QObject
{
    Q_OBJECT

public:
    // A block longer than this is cut again into pieces (TextPieces::plain), when typing or a
    // paste into the middle of a piece made it so.
    static constexpr qsizetype longestBlock = 6000;
    // From this length of the text on, the memory of the text before a change is kept to write
    // the text after the next change in.
    static constexpr qsizetype keepsSpareFrom = qsizetype(1) << 18;

    explicit ComposerPieces(QTextDocument &document, QObject *parent = nullptr);

    // Whether `text` has a line too long for one block.
    [[nodiscard]] static bool hasLongLine(QStringView text);

    // The document's text: its blocks joined by line feeds except at this object's breaks.
    [[nodiscard]] const QString &text() const { return m_text; }
    // The same of the part from `from` to `to` (document positions).
    [[nodiscard]] QString text(int from, int to) const;
    // Whether the document holds a line in pieces.
    [[nodiscard]] bool isCut() const { return !m_breaks.isEmpty(); }
    // Whether the block separator at `position` is a break between pieces of one line.
    [[nodiscard]] bool isBreak(int position) const;
    // Where a document position is in the text, and a text position in the document (after a
    // break that falls there, at the character it names).
    [[nodiscard]] qsizetype textPosition(int documentPosition) const
    {
        return documentPosition - breaksBefore(documentPosition);
    }
    [[nodiscard]] int documentPosition(qsizetype textPosition) const;

    // Inserts `text` at the cursor in place of its selection, a long line cut into pieces, in one
    // edit: the layout that follows lays out bounded blocks only.
    void insert(QTextCursor &cursor, QStringView text);
    // The whole document becomes `text`.
    void setText(QStringView text);
    // Cuts each block from the one holding `from` to the one holding `to` that is longer than
    // `longestBlock` into pieces.
    void cutLongBlocks(int from, int to);

Q_SIGNALS:
    // A change left a block longer than `longestBlock` between these positions.
    void longBlock(int from, int to);

private:
    void follow(int from, int removed, int added);
    // Puts `added` in place of `removed` characters of the text from `from`.
    void replaceText(qsizetype from, qsizetype removed, QStringView added);
    // Makes the spare large enough for the text and a few keys more.
    void prepareSpare();
    // How many breaks lie before `position`.
    [[nodiscard]] qsizetype breaksBefore(int position) const;

    QPointer<QTextDocument> m_document;
    QString m_text;
    // The memory of the text before the last change, kept for the next one while the text is long.
    QString m_spare;
    // Positions of the breaks between pieces, ascending.
    QList<int> m_breaks;
    // Breaks an edit of this object's own makes, taken in when the document tells of the edit.
    QList<int> m_made;
    // An insertion of this object's own under way: where, and the text it adds.
    struct Insertion {
        int from;
        QStringView text;
    };
    std::optional<Insertion> m_inserting;
};
