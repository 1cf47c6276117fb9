#pragma once

#include "rendering/MarkdownBlock.h"

#include <QAbstractListModel>
#include <QColor>
#include <QStringList>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <chrono>

// The rows that draw one reply: one per block, and one per item of a list (equal items stay
// separate rows); a block too long to lay out within a frame (or a table too tall for one web view)
// is cut into several rows, pieces
// drawn one after the other as one block, so a view lays out only the pieces near it. The text is
// parsed once per change: a short text as it is set, a long one on a worker thread, its rows
// taken in one short turn when it is done (a newer text wins over an older parse); meanwhile the
// rows of the text it extends stay, or else its start, parsed at once, shows as though it were
// streaming. The rows of blocks that did not change stay untouched; a row whose position keeps
// its kind changes in place, so its view (and the web view inside it) stays. A long reply's rows
// are built and inserted in slices of a few milliseconds, one slice per turn of the event loop,
// so the window keeps drawing while it appears; a slice may end inside a block's rows, and a
// row's native text is made only as it is inserted.
// Not final: QML derives its element type from it.
class ReplyBlocksModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged FINAL)
    // The colour links in native text are drawn in.
    Q_PROPERTY(QColor linkColor READ linkColor WRITE setLinkColor NOTIFY linkColorChanged FINAL)
    // True while the rows of the text are still being built.
    Q_PROPERTY(bool building READ building NOTIFY buildingChanged FINAL)

public:
    enum class Kind { Heading, Paragraph, Rich, Code, Diagram, App, ListItem, Rule };
    Q_ENUM(Kind)
    // How a row is drawn: its kind, or one of these for native text the rich reply view draws.
    // One role for both lets a view choose a row's delegate in one step.
    enum class Look { RichHeading = 100, RichParagraph, RichListItem };
    Q_ENUM(Look)

    enum Role {
        KindRole = Qt::UserRole + 1, ///< Kind of the row
        HtmlRole,                    ///< native text as safe rich text (headings, paragraphs, items)
        TextRole,                    ///< plain text: code, a diagram's source, a page's source
        RichRole,                    ///< true when the rich reply view draws the row's text
        RichSourceRole,              ///< the text the rich reply view gets ("#"-prefixed for headings)
        LevelRole,                   ///< heading level, 1 to 6
        MarkerRole,                  ///< list marker ("•" or "3."), taken literally
        PageRole,                    ///< an app block's page
        SpacingRole,                 ///< space above the row: 0 first, 5 inside a list, 10 between blocks
        ContentKeyRole,              ///< identifies a web view's content, for its kept height
        LookRole,                    ///< the kind, or a Look for rich native text
        PlaceholderRole,             ///< a web row's source, or its start, shown until its view draws
        JoinsAboveRole,              ///< a piece of a code block or a page of a table after its first
        JoinsBelowRole,              ///< a piece of a code block or a page of a table before its last
    };
    Q_ENUM(Role)

    struct Row {
        Kind kind = Kind::Paragraph;
        QStringList lines; // native text, as written
        QString html;
        QString text;
        bool rich = false;
        QString richSource;
        int level = 0;
        QString marker;
        QString page;
        int spacing = 0;
        QString contentKey;
        QString placeholder;
        bool joinsAbove = false;
        bool joinsBelow = false;
        bool operator==(const Row &) const = default;
    };

    static constexpr int blockSpacing = 10;
    static constexpr int listSpacing = 5;
    // How long a later slice may build and insert rows, the delegates a view makes for them included;
    // a slice ends after the row that crosses it, so each slice has one row at least.
    static constexpr std::chrono::nanoseconds defaultSliceBudget = std::chrono::milliseconds(5);
    // The rows of the first slice, built as the text is set whatever the budget: about a screen,
    // so the first frame shows a full screen rather than the few rows of a budget (a reply made
    // with its text has no view yet, so a clock would not count the delegates made afterwards).
    static constexpr qsizetype firstSliceRows = 32;
    // ... and no more text than about a screen holds, so a first slice of long pieces stays short.
    static constexpr qsizetype firstSliceCharacters = 8000;
    // The next slice waits about a frame, so the window draws the first screen before it.
    static constexpr std::chrono::milliseconds firstFrameWait{16};
    // Texts up to this long are parsed as they are set, in well under a millisecond; a longer one
    // on a worker, and as much of its start as this at once.
    static constexpr qsizetype syncParseCharacters = 32 * 1024;

    explicit ReplyBlocksModel(QObject *parent = nullptr);

    [[nodiscard]] QString text() const { return m_text; }
    void setText(const QString &text);
    [[nodiscard]] QColor linkColor() const { return m_linkColor; }
    void setLinkColor(const QColor &color);
    [[nodiscard]] bool building() const { return m_building; }
    void setSliceBudget(std::chrono::nanoseconds budget) { m_sliceBudget = budget; }

    // Every row of a reply at once.
    [[nodiscard]] static QList<Row> rowsFor(const QString &text, const QColor &linkColor = {});

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void textChanged();
    void linkColorChanged();
    void buildingChanged();

private:
    // The blocks of a text, and with `withRows` the rows of each, their native text not made yet.
    struct Parsed {
        QString text;
        QList<MarkdownBlock> blocks;
        QList<QList<Row>> rows;
    };
    [[nodiscard]] static Parsed parse(const QString &text, bool withRows);
    [[nodiscard]] static int look(const Row &row);
    // Builds rows for parsed blocks, keeping those of the blocks that stayed.
    void take(Parsed parsed);
    // Parses the text on a worker, after the parse running now when there is one.
    void parseLater();
    void parsed(Parsed parsed, quint64 generation);
    void buildSlice();
    // Builds rows for up to the slice budget, or with `first` the first slice's rows.
    void buildRows(bool first);
    // Puts the next row at the end of the built rows: in place of a stale row of the same kind
    // and richness, else, after removing the stale rows, into `fresh` for inserting.
    void place(Row row, QList<Row> &fresh);
    void insertFresh(QList<Row> &fresh);
    void setBuilding(bool building);

    QString m_text;
    // Counts the texts set, so a worker's parse is known to be of the text set last.
    quint64 m_generation = 0;
    // A worker is parsing; the text wants one (set again by a short text parsed at once).
    bool m_parsing = false;
    bool m_parseWanted = false;
    QColor m_linkColor;
    QList<Row> m_rows;
    // The text the blocks were parsed from (m_text, an earlier text it extends, or its start).
    QString m_parsedText;
    // The blocks of the text; the first m_built.size() of them have their rows in m_rows, from
    // m_rowStarts[i] on, up to m_builtEnd. Rows past m_builtEnd are left from an earlier text.
    // A parse on a worker also made each block's rows (m_targetRows), else they are made as the
    // block is reached.
    QList<MarkdownBlock> m_target;
    QList<QList<Row>> m_targetRows;
    QList<MarkdownBlock> m_built;
    QList<qsizetype> m_rowStarts;
    qsizetype m_builtEnd = 0;
    // The rows of the last block in m_built not placed yet, in order.
    QList<Row> m_pending;
    bool m_building = false;
    std::chrono::nanoseconds m_sliceBudget = defaultSliceBudget;
    QTimer m_slice;
};
