#include "window/ComposerPieces.h"

#include "rendering/TextPieces.h"

#include <QTextBlock>
#include <QTextCursor>

#include <algorithm>

using namespace Qt::StringLiterals;

ComposerPieces::ComposerPieces(QTextDocument &document, QObject *parent)
    : QObject(parent)
    , m_document(&document)
{
    // A document reports its changes only once it has a layout (a view's document has).
    (void)document.documentLayout();
    connect(&document, &QTextDocument::contentsChange, this, &ComposerPieces::follow);
    m_text = text(0, document.characterCount() - 1);
    // Cut after the change, not inside the document's report of it.
    connect(this, &ComposerPieces::longBlock, this, &ComposerPieces::cutLongBlocks, Qt::QueuedConnection);
}

bool ComposerPieces::hasLongLine(QStringView text)
{
    qsizetype from = 0;
    while (from < text.size()) {
        qsizetype feed = text.indexOf(u'\n', from);
        if (feed < 0)
            feed = text.size();
        if (feed - from > longestBlock)
            return true;
        from = feed + 1;
    }
    return false;
}

QString ComposerPieces::text(int from, int to) const
{
    if (!m_document)
        return {};
    to = std::clamp(to, 0, m_document->characterCount() - 1);
    from = std::clamp(from, 0, to);
    QTextCursor cursor(m_document.get());
    cursor.setPosition(from);
    cursor.setPosition(to, QTextCursor::KeepAnchor);
    // Raw: block separators as U+2029, every other character as it is.
    const QString raw = cursor.selectedText();
    QString text;
    text.reserve(raw.size());
    auto nextBreak = std::lower_bound(m_breaks.cbegin(), m_breaks.cend(), from);
    qsizetype taken = 0;
    for (qsizetype at = raw.indexOf(QChar::ParagraphSeparator); at >= 0;
         at = raw.indexOf(QChar::ParagraphSeparator, at + 1)) {
        text += QStringView(raw).sliced(taken, at - taken);
        while (nextBreak != m_breaks.cend() && *nextBreak < from + at)
            ++nextBreak;
        if (nextBreak == m_breaks.cend() || *nextBreak != from + at)
            text += u'\n';
        taken = at + 1;
    }
    text += QStringView(raw).sliced(taken);
    return text;
}

qsizetype ComposerPieces::breaksBefore(int position) const
{
    return std::lower_bound(m_breaks.cbegin(), m_breaks.cend(), position) - m_breaks.cbegin();
}

bool ComposerPieces::isBreak(int position) const
{
    return std::binary_search(m_breaks.cbegin(), m_breaks.cend(), position);
}

int ComposerPieces::documentPosition(qsizetype textPosition) const
{
    // The breaks before it: those with no more characters of the text before them.
    qsizetype before = 0;
    while (before < m_breaks.size() && m_breaks.at(before) - before <= textPosition)
        ++before;
    return int(textPosition + before);
}

void ComposerPieces::insert(QTextCursor &cursor, QStringView text)
{
    // The document breaks the line at "\r\n", a lone "\r" and U+2029 alike, and reads each
    // back as a line feed: made one first, a "\r\n" split between two pieces is not two breaks.
    QString feeds;
    if (text.contains(u'\r') || text.contains(QChar::ParagraphSeparator)) {
        feeds = text.toString();
        feeds.replace(u"\r\n"_s, u"\n"_s).replace(u'\r', u'\n').replace(QChar::ParagraphSeparator, u'\n');
        text = feeds;
    }
    const QList<QStringView> pieces = TextPieces::plain(text);
    // Undo would not know the breaks (see the class).
    if (pieces.size() > 1)
        m_document->setUndoRedoEnabled(false);
    // The document tells of the whole edit once, at its end; `follow` takes the text from here
    // rather than reading back what may be megabytes, when the document keeps it as it is (it
    // makes breaks of the marks it keeps for frames too).
    const bool keptAsIs = !text.contains(QChar(0xfdd0)) && !text.contains(QChar(0xfdd1));
    const int from = std::min(cursor.position(), cursor.anchor());
    if (keptAsIs)
        m_inserting = Insertion{from, text};
    cursor.beginEditBlock();
    cursor.removeSelectedText();
    qsizetype end = 0;
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        const QStringView piece = pieces.at(i);
        const qsizetype start = i == 0 ? 0 : piece.data() - text.data();
        if (i > 0) {
            cursor.insertBlock();
            // Pieces of one line touch; one line after another has a line feed between them.
            if (start == end)
                m_made.append(cursor.position() - 1);
        }
        cursor.insertText(piece.toString());
        end = start + piece.size();
    }
    cursor.endEditBlock();
    // Told of or not (a document tells nothing of an edit made while it tells of another).
    m_inserting.reset();
}

void ComposerPieces::setText(QStringView text)
{
    QTextCursor cursor(m_document.get());
    cursor.select(QTextCursor::Document);
    insert(cursor, text);
}

void ComposerPieces::cutLongBlocks(int from, int to)
{
    if (!m_document)
        return;
    const int end = m_document->characterCount() - 1;
    QList<QTextBlock> longBlocks;
    const QTextBlock last = m_document->findBlock(std::clamp(to, 0, end));
    for (QTextBlock block = m_document->findBlock(std::clamp(from, 0, end)); block.isValid(); block = block.next()) {
        if (block.length() - 1 > longestBlock)
            longBlocks.prepend(block);
        if (block == last)
            break;
    }
    if (longBlocks.isEmpty())
        return;
    m_document->setUndoRedoEnabled(false);
    // From the last block up, so the positions of those before stay; one edit per block, so each
    // edit's reported range holds no break but its own.
    for (const QTextBlock &block : std::as_const(longBlocks)) {
        const QString text = block.text();
        const QList<QStringView> pieces = TextPieces::plain(text);
        QTextCursor cursor(m_document.get());
        cursor.beginEditBlock();
        for (qsizetype i = 1; i < pieces.size(); ++i) {
            cursor.setPosition(block.position() + int(pieces.at(i).data() - text.constData()) + int(i - 1));
            cursor.insertBlock();
            m_made.append(cursor.position() - 1);
        }
        cursor.endEditBlock();
    }
}

void ComposerPieces::replaceText(qsizetype from, qsizetype removed, QStringView added)
{
    // The text is handed out at each change, so a change made in it copies it to new memory, and
    // megabytes of new memory take longer to fault in than to fill: a key in a pasted line of
    // 5 MB took tens of milliseconds. The text is written instead into the memory of the one
    // before it, which its readers have let go of by now (if not, it is copied as before).
    // Bounded as QString::replace bounds them.
    from = std::clamp<qsizetype>(from, 0, m_text.size());
    removed = std::clamp<qsizetype>(removed, 0, m_text.size() - from);
    const qsizetype size = m_text.size() - removed + added.size();
    QString next = std::exchange(m_spare, QString());
    next.resize(0);
    if (next.capacity() < size)
        next.reserve(size + size / 16);
    next.append(QStringView(m_text).first(from)).append(added).append(QStringView(m_text).sliced(from + removed));
    m_spare = std::exchange(m_text, std::move(next));
    if (m_text.size() < keepsSpareFrom) {
        m_spare = QString();
        return;
    }
    // Too small for the text after the next key: made anew in the turn after this change (a
    // paste), not at that key.
    if (m_spare.capacity() <= m_text.size())
        QMetaObject::invokeMethod(this, &ComposerPieces::prepareSpare, Qt::QueuedConnection);
}

void ComposerPieces::prepareSpare()
{
    const qsizetype size = m_text.size();
    if (size < keepsSpareFrom || m_spare.capacity() > size)
        return;
    QString spare;
    spare.reserve(size + size / 16);
    // Written once, so that its memory is in place before a key writes the text into it.
    spare.fill(QChar(), size);
    m_spare = std::move(spare);
}

void ComposerPieces::follow(int from, int removed, int added)
{
    const bool wasCut = isCut();
    // Where the replaced range is in the text, and how long it was there.
    const qsizetype textFrom = from - breaksBefore(from);
    const qsizetype textRemoved = removed - (breaksBefore(from + removed) - breaksBefore(from));
    // Breaks in the replaced range went with it (two pieces became one block: no character of the
    // text changed); those after it moved.
    QList<int> breaks;
    breaks.reserve(m_breaks.size() + m_made.size());
    for (const int at : std::as_const(m_breaks)) {
        if (at < from)
            breaks.append(at);
        else if (at >= from + removed)
            breaks.append(at + added - removed);
    }
    const qsizetype made = m_made.size();
    breaks.append(m_made);
    m_made.clear();
    std::sort(breaks.begin(), breaks.end());
    m_breaks = std::move(breaks);
    // The text an insertion of this object's own added, each of its characters kept as one of the
    // document's, and a break between each two pieces of a line.
    if (m_inserting && m_inserting->from == from && m_inserting->text.size() + made == added) {
        replaceText(textFrom, textRemoved, m_inserting->text);
    } else {
        replaceText(textFrom, textRemoved, text(from, from + added));
    }
    m_inserting.reset();
    if (wasCut && !isCut()) {
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (m_document && !isCut())
                    m_document->setUndoRedoEnabled(true);
            },
            Qt::QueuedConnection);
    }
    // Only an edit that added characters can have made a block too long.
    if (added <= 0)
        return;
    const QTextBlock last = m_document->findBlock(from + added);
    for (QTextBlock block = m_document->findBlock(from); block.isValid(); block = block.next()) {
        if (block.length() - 1 > longestBlock) {
            Q_EMIT longBlock(from, from + added);
            return;
        }
        if (block == last)
            break;
    }
}
