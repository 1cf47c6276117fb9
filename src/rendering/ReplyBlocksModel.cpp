#include "rendering/ReplyBlocksModel.h"

#include "core/Overloaded.h"
#include "platform/FreedMemory.h"
#include "rendering/Emoji.h"
#include "rendering/InlineMarkdown.h"
#include "rendering/RichReplyView.h"
#include "rendering/TextPieces.h"

#include <QElapsedTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <utility>

using namespace Qt::StringLiterals;

namespace {

using Row = ReplyBlocksModel::Row;
using Kind = ReplyBlocksModel::Kind;

QString contentKey(Kind kind, const QString &content)
{
    return QString::number(int(kind)) + u':' + QString::number(qHash(content), 16) + u':'
        + QString::number(content.size());
}

// The start of a web row's source, shown dimmed until its view has drawn: a piece at most, so a
// huge table or diagram is not laid out as text meanwhile.
QString placeholderOf(const QString &source)
{
    const QList<QStringView> pieces = TextPieces::code(source);
    return pieces.size() == 1 ? source : pieces.first().toString() + u"\n\u2026"_s;
}

// A heading, paragraph or list item: native text unless it needs the rich reply view. Native
// text too long to lay out within a frame is a row per piece. Its html is made apart (makeHtml),
// as the row is inserted: a megabyte of text takes tens of milliseconds to convert.
QList<Row> textRows(Kind kind, const QStringList &lines, const QString &richSource)
{
    QList<Row> rows;
    if (RichReplyView::needed(lines.join(u'\n'))) {
        Row row;
        row.kind = kind;
        row.rich = true;
        row.richSource = richSource;
        row.placeholder = placeholderOf(richSource);
        row.contentKey = contentKey(Kind::Rich, richSource);
        rows.append(std::move(row));
        return rows;
    }
    for (QStringList &piece : TextPieces::lines(lines)) {
        Row row;
        row.kind = kind;
        row.lines = std::move(piece);
        rows.append(std::move(row));
    }
    return rows;
}

// An item's later pieces have no marker and no space above, so they read as its further lines.
QList<Row> listRows(const QString &marker, const QString &text)
{
    QList<Row> rows = textRows(Kind::ListItem, {text}, text);
    rows.first().marker = marker;
    rows.first().spacing = ReplyBlocksModel::listSpacing;
    if (rows.first().rich)
        rows.first().placeholder = marker + u' ' + rows.first().placeholder;
    return rows;
}

// The rows of one block; the first is `spacing` below the block before.
QList<Row> rowsOf(const MarkdownBlock &block, int spacing)
{
    QList<Row> rows;
    std::visit(Overloaded{
                   [&](const MarkdownBlock::Heading &h) {
                       rows = textRows(Kind::Heading, {h.text}, QString(h.level, u'#') + u' ' + h.text);
                       for (Row &row : rows)
                           row.level = h.level;
                   },
                   [&](const MarkdownBlock::Paragraph &p) {
                       rows = textRows(Kind::Paragraph, p.lines, p.lines.join(u'\n'));
                   },
                   [&](const MarkdownBlock::Rich &r) {
                       // A long table in pages, a row each, none taller than a web view may be.
                       const QStringList pages = TextPieces::table(r.text);
                       for (qsizetype i = 0; i < pages.size(); ++i) {
                           Row row;
                           row.kind = Kind::Rich;
                           row.rich = true;
                           row.richSource = pages.at(i);
                           row.placeholder = placeholderOf(row.richSource);
                           row.contentKey = contentKey(Kind::Rich, row.richSource);
                           row.joinsAbove = i > 0;
                           row.joinsBelow = i + 1 < pages.size();
                           rows.append(std::move(row));
                       }
                   },
                   [&](const MarkdownBlock::Code &c) {
                       const QList<QStringView> pieces = TextPieces::code(c.text);
                       for (qsizetype i = 0; i < pieces.size(); ++i) {
                           Row row;
                           row.kind = Kind::Code;
                           row.text = pieces.at(i).toString();
                           row.joinsAbove = i > 0;
                           row.joinsBelow = i + 1 < pieces.size();
                           rows.append(std::move(row));
                       }
                   },
                   [&](const MarkdownBlock::Diagram &d) {
                       Row row;
                       row.kind = Kind::Diagram;
                       row.text = d.text;
                       row.placeholder = placeholderOf(d.text);
                       row.contentKey = contentKey(Kind::Diagram, d.text);
                       rows.append(std::move(row));
                   },
                   [&](const MarkdownBlock::App &a) {
                       Row row;
                       row.kind = Kind::App;
                       row.page = a.html;
                       row.text = a.source;
                       row.contentKey = contentKey(Kind::App, a.html);
                       rows.append(std::move(row));
                   },
                   [&](const MarkdownBlock::Bullets &b) {
                       for (const QString &item : b.items)
                           rows.append(listRows(u"\u2022"_s, item));
                   },
                   [&](const MarkdownBlock::Numbered &n) {
                       for (const MarkdownBlock::NumberedItem &item : n.items)
                           rows.append(listRows(item.marker, item.text));
                   },
                   [&](const MarkdownBlock::Rule &) {
                       Row row;
                       row.kind = Kind::Rule;
                       rows.append(std::move(row));
                   },
               },
               block.content);
    if (!rows.isEmpty())
        rows.first().spacing = spacing;
    return rows;
}

// A row of native text gets its html.
void makeHtml(Row &row, const QColor &linkColor)
{
    if (!row.lines.isEmpty())
        row.html = InlineMarkdown::linesToHtml(row.lines, linkColor, Emoji::colorFamily());
}

int spacingAt(qsizetype block)
{
    return block == 0 ? 0 : ReplyBlocksModel::blockSpacing;
}

// The start of a long text that is parsed at once, ended after its last line feed when it has one.
QString startOf(const QString &text)
{
    QStringView start = QStringView(text).first(ReplyBlocksModel::syncParseCharacters);
    const qsizetype feed = start.lastIndexOf(u'\n');
    if (feed > 0)
        start = start.first(feed + 1);
    else if (start.last().isHighSurrogate())
        start.chop(1);
    return start.toString();
}

// The roles of `next` that differ from `current`.
QList<int> changedRoles(const Row &current, const Row &next)
{
    QList<int> roles;
    if (current.html != next.html)
        roles.append(ReplyBlocksModel::HtmlRole);
    if (current.text != next.text)
        roles.append(ReplyBlocksModel::TextRole);
    if (current.rich != next.rich)
        roles.append({ReplyBlocksModel::RichRole, ReplyBlocksModel::LookRole});
    if (current.richSource != next.richSource)
        roles.append(ReplyBlocksModel::RichSourceRole);
    if (current.level != next.level)
        roles.append(ReplyBlocksModel::LevelRole);
    if (current.marker != next.marker)
        roles.append(ReplyBlocksModel::MarkerRole);
    if (current.page != next.page)
        roles.append(ReplyBlocksModel::PageRole);
    if (current.spacing != next.spacing)
        roles.append(ReplyBlocksModel::SpacingRole);
    if (current.contentKey != next.contentKey)
        roles.append(ReplyBlocksModel::ContentKeyRole);
    if (current.placeholder != next.placeholder)
        roles.append(ReplyBlocksModel::PlaceholderRole);
    if (current.joinsAbove != next.joinsAbove)
        roles.append(ReplyBlocksModel::JoinsAboveRole);
    if (current.joinsBelow != next.joinsBelow)
        roles.append(ReplyBlocksModel::JoinsBelowRole);
    return roles;
}

qsizetype rowCharacters(const Row &row)
{
    return row.html.size() + row.text.size() + row.richSource.size();
}

} // namespace

ReplyBlocksModel::ReplyBlocksModel(QObject *parent)
    : QAbstractListModel(parent)
{
    m_slice.setSingleShot(true);
    m_slice.setInterval(0);
    connect(&m_slice, &QTimer::timeout, this, &ReplyBlocksModel::buildSlice);
}

QList<ReplyBlocksModel::Row> ReplyBlocksModel::rowsFor(const QString &text, const QColor &linkColor)
{
    QList<Row> rows;
    for (const QList<Row> &blockRows : parse(text, true).rows)
        rows.append(blockRows);
    for (Row &row : rows)
        makeHtml(row, linkColor);
    return rows;
}

ReplyBlocksModel::Parsed ReplyBlocksModel::parse(const QString &text, bool withRows)
{
    Parsed parsed{text, MarkdownBlock::parse(text), {}};
    if (withRows) {
        parsed.rows.reserve(parsed.blocks.size());
        for (qsizetype i = 0; i < parsed.blocks.size(); ++i)
            parsed.rows.append(rowsOf(parsed.blocks.at(i), spacingAt(i)));
    }
    return parsed;
}

void ReplyBlocksModel::setText(const QString &text)
{
    if (m_text == text)
        return;
    m_text = text;
    ++m_generation;
    Q_EMIT textChanged();
    if (text.size() <= syncParseCharacters) {
        m_parseWanted = false;
        take(parse(text, false));
        return;
    }
    // A long text is not parsed on the GUI thread as it is set, as a short one is: a reply of a
    // megabyte takes the parser many frames, and the window keeps drawing meanwhile.
    m_parseWanted = true;
    setBuilding(true);
    // The rows of a text this one extends stay while it is parsed, as a streamed reply grows;
    // any other text shows its start at once, never the rows of the text before.
    const QString start = startOf(text);
    if (start.size() > m_parsedText.size() || !text.startsWith(m_parsedText))
        take(parse(start, false));
    parseLater();
}

void ReplyBlocksModel::parseLater()
{
    if (m_parsing)
        return;
    m_parsing = true;
    QtConcurrent::run([text = m_text] { return parse(text, true); })
        .then(this, [this, generation = m_generation](Parsed result) { parsed(std::move(result), generation); });
}

void ReplyBlocksModel::parsed(Parsed parsed, quint64 generation)
{
    m_parsing = false;
    if (!m_parseWanted)
        return;
    // The parse's own garbage is freed on its worker, where the heap keeps it.
    FreedMemory::giveBack();
    if (generation == m_generation) {
        m_parseWanted = false;
        take(std::move(parsed));
        return;
    }
    // A later text came meanwhile: an earlier state of a growing text still shows its progress.
    if (parsed.text.size() > m_parsedText.size() && m_text.startsWith(parsed.text))
        take(std::move(parsed));
    parseLater();
}

void ReplyBlocksModel::take(Parsed parsed)
{
    m_parsedText = std::move(parsed.text);
    m_target = std::move(parsed.blocks);
    m_targetRows = std::move(parsed.rows);
    // The blocks that stayed keep their rows; from the first change on, rows are built again.
    qsizetype same = 0;
    while (same < m_built.size() && same < m_target.size() && m_built.at(same) == m_target.at(same))
        ++same;
    // The rows still to place of the last block built stay only when it stayed.
    if (same < m_built.size()) {
        m_builtEnd = m_rowStarts.at(same);
        m_pending.clear();
    }
    m_built.remove(same, m_built.size() - same);
    m_rowStarts.resize(same);
    // The first slice now, so a short reply has its rows at once.
    buildRows(true);
}

void ReplyBlocksModel::setLinkColor(const QColor &color)
{
    if (m_linkColor == color)
        return;
    m_linkColor = color;
    // Rows still to come get theirs as they are inserted.
    for (Row &row : m_rows)
        makeHtml(row, color);
    if (!m_rows.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_rows.size() - 1)), {HtmlRole});
    Q_EMIT linkColorChanged();
}

void ReplyBlocksModel::buildSlice()
{
    buildRows(false);
}

void ReplyBlocksModel::buildRows(bool first)
{
    // One row at a time, each inserted at once: the clock then also counts the delegate a view
    // makes for it, and a block of many rows spreads over several slices.
    QElapsedTimer clock;
    clock.start();
    qsizetype placed = 0;
    qsizetype placedCharacters = 0;
    for (;;) {
        if (m_pending.isEmpty()) {
            if (m_built.size() == m_target.size())
                break;
            const qsizetype at = m_built.size();
            const MarkdownBlock &block = m_target.at(at);
            m_pending = at < m_targetRows.size() ? std::exchange(m_targetRows[at], {}) : rowsOf(block, spacingAt(at));
            m_rowStarts.append(m_builtEnd);
            m_built.append(block);
            continue;
        }
        if (placed > 0
            && (first ? placed >= firstSliceRows || placedCharacters >= firstSliceCharacters
                      : clock.nsecsElapsed() > m_sliceBudget.count()))
            break;
        Row row = m_pending.takeFirst();
        makeHtml(row, m_linkColor);
        placedCharacters += rowCharacters(row);
        ++placed;
        QList<Row> fresh;
        place(std::move(row), fresh);
        insertFresh(fresh);
    }
    if (!m_pending.isEmpty() || m_built.size() < m_target.size()) {
        setBuilding(true);
        m_slice.start(first ? firstFrameWait : std::chrono::milliseconds(0));
        return;
    }
    // Rows left from the earlier text past the last block go.
    if (m_builtEnd < m_rows.size()) {
        beginRemoveRows({}, int(m_builtEnd), int(m_rows.size() - 1));
        m_rows.resize(m_builtEnd);
        endRemoveRows();
    }
    setBuilding(m_parseWanted);
}

void ReplyBlocksModel::place(Row row, QList<Row> &fresh)
{
    const qsizetype at = m_builtEnd++;
    if (fresh.isEmpty() && at < m_rows.size()) {
        // A row is drawn by a delegate chosen by its kind and whether it is rich, once, when
        // made: a row that changes either needs a new one.
        if (m_rows.at(at).kind == row.kind && m_rows.at(at).rich == row.rich) {
            const QList<int> roles = changedRoles(m_rows.at(at), row);
            m_rows[at] = std::move(row);
            if (!roles.isEmpty())
                Q_EMIT dataChanged(index(int(at)), index(int(at)), roles);
            return;
        }
        beginRemoveRows({}, int(at), int(m_rows.size() - 1));
        m_rows.resize(at);
        endRemoveRows();
    }
    fresh.append(std::move(row));
}

void ReplyBlocksModel::insertFresh(QList<Row> &fresh)
{
    if (fresh.isEmpty())
        return;
    const qsizetype first = m_rows.size();
    beginInsertRows({}, int(first), int(first + fresh.size() - 1));
    m_rows.append(std::move(fresh));
    endInsertRows();
    fresh.clear();
}

void ReplyBlocksModel::setBuilding(bool building)
{
    if (m_building == building)
        return;
    m_building = building;
    Q_EMIT buildingChanged();
}

int ReplyBlocksModel::look(const Row &row)
{
    if (row.rich) {
        switch (row.kind) {
        case Kind::Heading:
            return int(Look::RichHeading);
        case Kind::Paragraph:
            return int(Look::RichParagraph);
        case Kind::ListItem:
            return int(Look::RichListItem);
        default:
            break;
        }
    }
    return int(row.kind);
}

int ReplyBlocksModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ReplyBlocksModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row &row = m_rows.at(index.row());
    switch (role) {
    case KindRole:
        return int(row.kind);
    case HtmlRole:
        return row.html;
    case TextRole:
        return row.text;
    case RichRole:
        return row.rich;
    case RichSourceRole:
        return row.richSource;
    case LevelRole:
        return row.level;
    case MarkerRole:
        return row.marker;
    case PageRole:
        return row.page;
    case SpacingRole:
        return row.spacing;
    case ContentKeyRole:
        return row.contentKey;
    case LookRole:
        return look(row);
    case PlaceholderRole:
        return row.placeholder;
    case JoinsAboveRole:
        return row.joinsAbove;
    case JoinsBelowRole:
        return row.joinsBelow;
    default:
        return {};
    }
}

QHash<int, QByteArray> ReplyBlocksModel::roleNames() const
{
    static const QHash<int, QByteArray> names{
        {KindRole, "kind"},     {HtmlRole, "html"},       {TextRole, "plainText"},
        {RichRole, "rich"},     {RichSourceRole, "richSource"}, {LevelRole, "level"},
        {MarkerRole, "marker"}, {PageRole, "page"},       {SpacingRole, "spacing"},
        {ContentKeyRole, "contentKey"}, {LookRole, "look"},
        {PlaceholderRole, "placeholder"}, {JoinsAboveRole, "joinsAbove"}, {JoinsBelowRole, "joinsBelow"},
    };
    return names;
}
