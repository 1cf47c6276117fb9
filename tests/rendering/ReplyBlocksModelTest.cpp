#include "rendering/ReplyBlocksModel.h"
#include "rendering/TextPieces.h"

#include "support/Await.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QSet>
#include <QTextDocument>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <ostream>

using namespace Qt::StringLiterals;
using Kind = ReplyBlocksModel::Kind;

// A row in a failure message: its kind and the start of what it shows.
void PrintTo(const ReplyBlocksModel::Row &row, std::ostream *out)
{
    const QString shows = row.text + row.html + row.richSource;
    *out << "{kind " << int(row.kind) << ", " << shows.left(40).toStdString() << (shows.size() > 40 ? "...}" : "}");
}

namespace {

// A slice long enough for any text: every row is there when setText returns, however busy the
// machine, for tests of what changes rather than of how the rows are paced.
constexpr auto wholeText = std::chrono::nanoseconds::max();

QList<ReplyBlocksModel::Row> rowsOf(const ReplyBlocksModel &model)
{
    QList<ReplyBlocksModel::Row> rows;
    for (int i = 0; i < model.rowCount(); ++i) {
        const QModelIndex at = model.index(i);
        ReplyBlocksModel::Row row;
        row.kind = Kind(at.data(ReplyBlocksModel::KindRole).toInt());
        row.html = at.data(ReplyBlocksModel::HtmlRole).toString();
        row.text = at.data(ReplyBlocksModel::TextRole).toString();
        row.rich = at.data(ReplyBlocksModel::RichRole).toBool();
        row.richSource = at.data(ReplyBlocksModel::RichSourceRole).toString();
        row.level = at.data(ReplyBlocksModel::LevelRole).toInt();
        row.marker = at.data(ReplyBlocksModel::MarkerRole).toString();
        row.page = at.data(ReplyBlocksModel::PageRole).toString();
        row.spacing = at.data(ReplyBlocksModel::SpacingRole).toInt();
        row.contentKey = at.data(ReplyBlocksModel::ContentKeyRole).toString();
        row.placeholder = at.data(ReplyBlocksModel::PlaceholderRole).toString();
        row.joinsAbove = at.data(ReplyBlocksModel::JoinsAboveRole).toBool();
        row.joinsBelow = at.data(ReplyBlocksModel::JoinsBelowRole).toBool();
        rows.append(row);
    }
    return rows;
}

// What the rows show, without the source lines the model keeps for itself.
QList<ReplyBlocksModel::Row> shown(QList<ReplyBlocksModel::Row> rows)
{
    for (auto &row : rows)
        row.lines.clear();
    return rows;
}

QString longReply(int sections)
{
    QString text;
    for (int i = 0; i < sections; ++i)
        text += u"## Part %1\nSome *text* with `code`.\n\n- one\n- two\n\n```\nx = %1\n```\n| a | b |\n|---|---|\n\n"_s.arg(i);
    return text;
}

QString codeLines(int count)
{
    QString code;
    for (int i = 0; i < count; ++i)
        code += (i > 0 ? u"\n"_s : QString()) + u"    const auto value%1 = compute(input[%1]); // step %1"_s.arg(i);
    return code;
}

// The text a row of native text shows.
QString shownText(const ReplyBlocksModel::Row &row)
{
    QTextDocument document;
    document.setHtml(row.html);
    return document.toPlainText();
}

} // namespace

TEST(ReplyBlocksModel, RowsOfEveryBlockKind)
{
    const QString text = u"# Title\n## Price $5\nA *line*\nnext line\n\n- a\n- a\n- b | c\n3) three\n10) ten\n---\n"
                         "```\ncode\n```\n| x | y |\n|---|---|\n```mermaid\ngraph TD\n```\n```html\n<p>x</p>\n```"_s;
    const auto rows = ReplyBlocksModel::rowsFor(text);
    const struct {
        Kind kind;
        bool rich;
        QString marker;
        int spacing;
        bool keyed; // a web view draws it, so its height is kept
    } expected[] = {
        {Kind::Heading, false, {}, 0, false},
        {Kind::Heading, true, {}, 10, true},
        {Kind::Paragraph, false, {}, 10, false},
        // Equal items stay two rows.
        {Kind::ListItem, false, u"\u2022"_s, 10, false},
        {Kind::ListItem, false, u"\u2022"_s, 5, false},
        {Kind::ListItem, true, u"\u2022"_s, 5, true},
        // ")" shows as ".".
        {Kind::ListItem, false, u"3."_s, 10, false},
        {Kind::ListItem, false, u"10."_s, 5, false},
        {Kind::Rule, false, {}, 10, false},
        {Kind::Code, false, {}, 10, false},
        {Kind::Rich, true, {}, 10, true},
        {Kind::Diagram, false, {}, 10, true},
        {Kind::App, false, {}, 10, true},
    };
    ASSERT_EQ(rows.size(), std::size(expected));
    for (qsizetype i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows.at(i).kind, expected[i].kind);
        EXPECT_EQ(rows.at(i).rich, expected[i].rich);
        EXPECT_EQ(rows.at(i).marker, expected[i].marker);
        EXPECT_EQ(rows.at(i).spacing, expected[i].spacing);
        EXPECT_EQ(!rows.at(i).contentKey.isEmpty(), expected[i].keyed);
    }
    EXPECT_EQ(rows.at(0).html, u"<span style=\"white-space:pre-wrap\">Title</span>"_s);
    EXPECT_EQ(rows.at(0).level, 1);
    // A heading the rich view draws keeps its level as hashes, and has no native text.
    EXPECT_EQ(rows.at(1).richSource, u"## Price $5"_s);
    EXPECT_EQ(rows.at(1).level, 2);
    EXPECT_TRUE(rows.at(1).html.isEmpty());
    // A paragraph's lines are joined with line feeds, for the test and for the native text.
    EXPECT_EQ(rows.at(2).html, u"<span style=\"white-space:pre-wrap\">A <i>line</i><br>next line</span>"_s);
    EXPECT_EQ(rows.at(5).richSource, u"b | c"_s);
    EXPECT_EQ(rows.at(9).text, u"code"_s);
    EXPECT_EQ(rows.at(10).richSource, u"| x | y |\n|---|---|"_s);
    EXPECT_EQ(rows.at(11).text, u"graph TD"_s);
    EXPECT_EQ(rows.at(12).text, u"<p>x</p>"_s);
    EXPECT_TRUE(rows.at(12).page.contains(u"<p>x</p>"_s));
    // Keys follow the content.
    EXPECT_NE(rows.at(1).contentKey, rows.at(10).contentKey);
    EXPECT_EQ(ReplyBlocksModel::rowsFor(u"| x | y |\n|---|---|"_s).at(0).contentKey, rows.at(10).contentKey);

    EXPECT_TRUE(ReplyBlocksModel::rowsFor({}).isEmpty());
    EXPECT_TRUE(ReplyBlocksModel::rowsFor(u"\n  \n"_s).isEmpty());
    // A paragraph with a dollar sign goes to the rich view with its lines joined by line feeds.
    const auto price = ReplyBlocksModel::rowsFor(u"Costs $5\nor less"_s);
    ASSERT_EQ(price.size(), 1);
    EXPECT_TRUE(price.at(0).rich);
    EXPECT_EQ(price.at(0).richSource, u"Costs $5\nor less"_s);
}

TEST(ReplyBlocksModel, AGrowingReplyChangesOnlyWhatChanged)
{
    ReplyBlocksModel model;
    model.setSliceBudget(wholeText);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);

    model.setText(u"# Plan\n\nHello"_s);
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(inserted.size(), 2);

    // The paragraph grows: its html changes in place, nothing else is touched; a new block is
    // inserted after it.
    model.setText(u"# Plan\n\nHello world\n\n- item"_s);
    EXPECT_EQ(model.rowCount(), 3);
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed.at(0).at(0).toModelIndex().row(), 1);
    EXPECT_EQ(changed.at(0).at(1).toModelIndex().row(), 1);
    EXPECT_EQ(changed.at(0).at(2).value<QList<int>>(), QList<int>{ReplyBlocksModel::HtmlRole});
    EXPECT_EQ(inserted.size(), 3);

    // The same text again changes nothing.
    changed.clear();
    model.setText(u"# Plan\n\nHello world\n\n- item"_s);
    EXPECT_TRUE(changed.isEmpty());

    // A paragraph that becomes rich text is drawn by another delegate: its row and those after it
    // are made anew.
    removed.clear();
    inserted.clear();
    model.setText(u"# Plan\n\nHello $5\n\n- item"_s);
    EXPECT_TRUE(changed.isEmpty());
    EXPECT_EQ(removed.size(), 1);
    EXPECT_EQ(inserted.size(), 2);
    EXPECT_TRUE(model.index(1).data(ReplyBlocksModel::RichRole).toBool());
    removed.clear();

    // Another kind at a position replaces the rows from there on.
    model.setText(u"# Plan\n\n```\ncode\n```"_s);
    EXPECT_EQ(model.rowCount(), 2);
    EXPECT_EQ(removed.size(), 1);
    EXPECT_EQ(shown(rowsOf(model)), shown(ReplyBlocksModel::rowsFor(model.text())));

    model.setText({});
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(reset.size(), 0);
}

TEST(ReplyBlocksModel, ALongReplyArrivesInSlices)
{
    ReplyBlocksModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy building(&model, &ReplyBlocksModel::buildingChanged);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);

    // The first slice, about a screen whatever the budget, comes at once; the later ones, of one
    // block each here, after the window could draw it.
    model.setSliceBudget({});
    const QString first = longReply(30);
    const auto firstRows = ReplyBlocksModel::rowsFor(first);
    model.setText(first);
    EXPECT_TRUE(model.building());
    const int firstSlice = model.rowCount();
    EXPECT_GE(firstSlice, ReplyBlocksModel::firstSliceRows);
    ASSERT_TRUE(testsupport::waitUntil([&] { return model.rowCount() > firstSlice; }));
    EXPECT_LT(model.rowCount(), firstRows.size());
    EXPECT_EQ(model.index(1).data(ReplyBlocksModel::KindRole).toInt(), int(Kind::Paragraph));
    ASSERT_TRUE(testsupport::waitUntil([&] { return !model.building(); }));
    EXPECT_EQ(inserted.size(), firstRows.size()); // one insert per row
    EXPECT_EQ(shown(rowsOf(model)), shown(firstRows));

    // A new text while the rows are still coming: the rows end as the new text's.
    const QString second = u"Intro\n\n"_s + longReply(20);
    model.setText(second);
    ASSERT_TRUE(model.building());
    model.setText(longReply(15) + u"\n\nThe end"_s);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !model.building(); }));
    EXPECT_EQ(shown(rowsOf(model)), shown(ReplyBlocksModel::rowsFor(model.text())));
    EXPECT_EQ(building.size() % 2, 0);
}

TEST(ReplyBlocksModel, TheRowsMadeWithTheTextAreAboutAScreen)
{
    // However much the time budget allows, setting a long text makes about a screen of rows; the
    // rest come in later slices.
    ReplyBlocksModel model;
    model.setSliceBudget(wholeText);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    const QString text = longReply(60);
    const auto all = ReplyBlocksModel::rowsFor(text);
    ASSERT_GT(all.size(), ReplyBlocksModel::firstSliceRows * 2);
    model.setText(text);
    EXPECT_TRUE(model.building());
    EXPECT_GE(model.rowCount(), ReplyBlocksModel::firstSliceRows);
    EXPECT_LT(model.rowCount(), ReplyBlocksModel::firstSliceRows + 10);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !model.building(); }));
    EXPECT_EQ(shown(rowsOf(model)), shown(all));
}

TEST(ReplyBlocksModel, LinkColourRedrawsOnlyTheNativeText)
{
    ReplyBlocksModel model;
    model.setSliceBudget(wholeText);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.setText(u"See [docs](https://e.com)\n\n- [a](http://a.com)\n\n```\n[c](http://c.com)\n```"_s);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.setLinkColor(QColor(0x0a, 0x84, 0xff));
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed.at(0).at(2).value<QList<int>>(), QList<int>{ReplyBlocksModel::HtmlRole});
    EXPECT_TRUE(model.index(0).data(ReplyBlocksModel::HtmlRole).toString().contains(u"color:#0a84ff"_s));
    EXPECT_TRUE(model.index(1).data(ReplyBlocksModel::HtmlRole).toString().contains(u"color:#0a84ff"_s));
    EXPECT_EQ(model.index(2).data(ReplyBlocksModel::TextRole).toString(), u"[c](http://c.com)"_s);
}

TEST(ReplyBlocksModel, ALongBlockIsRowsOfBoundedPiecesWithEveryCharacter)
{
    // Code: pieces at line ends drawn as one box, the first below the block before.
    const QString code = codeLines(1000);
    const auto codeRows = ReplyBlocksModel::rowsFor(u"Intro\n\n```cpp\n"_s + code + u"\n```"_s);
    ASSERT_GT(codeRows.size(), 3);
    QStringList pieces;
    for (qsizetype i = 1; i < codeRows.size(); ++i) {
        const auto &row = codeRows.at(i);
        SCOPED_TRACE(i);
        EXPECT_EQ(row.kind, Kind::Code);
        EXPECT_LE(row.text.size(), TextPieces::codeCharacters);
        EXPECT_EQ(row.joinsAbove, i > 1);
        EXPECT_EQ(row.joinsBelow, i + 1 < codeRows.size());
        EXPECT_EQ(row.spacing, i == 1 ? ReplyBlocksModel::blockSpacing : 0);
        pieces.append(row.text);
    }
    EXPECT_EQ(pieces.join(u'\n'), code);

    // Native text: pieces cut after blanks, each drawn on its own, so emphasis that a cut splits
    // shows as the characters it is written with, and nothing goes missing.
    const QString paragraph = u"*a "_s.repeated(20000) + u"**bold** end"_s;
    const QString item = u"word "_s.repeated(2000);
    const auto textRows = ReplyBlocksModel::rowsFor(paragraph + u"\n\n- "_s + item + u"\n- next"_s);
    QString shownParagraph;
    QString shownItem;
    QStringList markers;
    for (const auto &row : textRows) {
        EXPECT_FALSE(row.rich);
        EXPECT_LE(row.lines.join(QString()).size(), TextPieces::textCharacters);
        if (row.kind == Kind::Paragraph) {
            EXPECT_EQ(row.spacing, 0);
            shownParagraph += shownText(row);
        } else {
            ASSERT_EQ(row.kind, Kind::ListItem);
            markers.append(row.marker);
            if (row.marker.isEmpty() || markers.size() == 1)
                shownItem += shownText(row);
        }
    }
    EXPECT_EQ(shownParagraph, u"*a "_s.repeated(20000) + u"bold end"_s);
    EXPECT_EQ(shownItem, item.trimmed());
    ASSERT_GT(markers.size(), 2);
    EXPECT_EQ(markers.first(), u"\u2022"_s);
    EXPECT_EQ(markers.last(), u"\u2022"_s);
    EXPECT_TRUE(markers.mid(1, markers.size() - 2).join(QString()).isEmpty());

    // A huge table is a web row per page, each a table under the same header, drawn one after
    // another below the block before; each page stands in as its text until it draws.
    const QString head = u"| n | square |\n|---|---|"_s;
    QString table = head;
    for (int i = 0; i < 5000; ++i)
        table += u"\n| %1 | %2 |"_s.arg(i).arg(i * i);
    const auto tableRows = ReplyBlocksModel::rowsFor(u"Intro\n\n"_s + table);
    ASSERT_EQ(tableRows.size(), 1 + 5000 / TextPieces::tableRows);
    QString body;
    QSet<QString> keys;
    for (qsizetype i = 1; i < tableRows.size(); ++i) {
        const auto &row = tableRows.at(i);
        SCOPED_TRACE(i);
        EXPECT_EQ(row.kind, Kind::Rich);
        EXPECT_TRUE(row.rich);
        EXPECT_EQ(row.joinsAbove, i > 1);
        EXPECT_EQ(row.joinsBelow, i + 1 < tableRows.size());
        EXPECT_EQ(row.spacing, i == 1 ? ReplyBlocksModel::blockSpacing : 0);
        ASSERT_TRUE(row.richSource.startsWith(head + u'\n'));
        body += row.richSource.sliced(head.size());
        const QString shown = row.placeholder.endsWith(u"\n\u2026"_s) ? row.placeholder.chopped(2) : row.placeholder;
        EXPECT_FALSE(shown.isEmpty());
        EXPECT_TRUE(row.richSource.startsWith(shown));
        keys.insert(row.contentKey);
    }
    EXPECT_EQ(head + body, table);
    EXPECT_EQ(keys.size(), tableRows.size() - 1);
    EXPECT_EQ(ReplyBlocksModel::rowsFor(u"| a |\n|---|"_s).at(0).placeholder, u"| a |\n|---|"_s);
}

TEST(ReplyBlocksModel, ALongBlockArrivesAPieceAtATimeAndFollowsItsText)
{
    ReplyBlocksModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.setSliceBudget({});
    // The first slice holds about a screen of text, not every piece of the block.
    const QString start = u"```\n"_s + codeLines(2000);
    model.setText(start);
    EXPECT_TRUE(model.building());
    EXPECT_LT(model.rowCount(), ReplyBlocksModel::rowsFor(start).size());
    EXPECT_LE(model.rowCount(), 2);

    // The block grows while its rows come (its rows start again from the change); then a block
    // follows it (the rows still to come of the block stay).
    ASSERT_TRUE(testsupport::waitUntil([&] { return model.rowCount() > 3; }));
    model.setText(start + u"\n"_s + codeLines(300) + u"\n```"_s);
    ASSERT_TRUE(model.building());
    model.setText(model.text() + u"\n\nAfter the code."_s);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !model.building(); }));
    EXPECT_EQ(shown(rowsOf(model)), shown(ReplyBlocksModel::rowsFor(model.text())));
}

TEST(ReplyBlocksModel, ALongTextIsParsedOffTheWindowAndShowsItsStartAtOnce)
{
    ReplyBlocksModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    const QString text = u"# Log\n\n```\n"_s + codeLines(3000) + u"\n```\n\nDone."_s;
    ASSERT_GT(text.size(), ReplyBlocksModel::syncParseCharacters);

    // Its first rows are there as it is set, from its start: no frame without them.
    model.setText(text);
    EXPECT_TRUE(model.building());
    ASSERT_GE(model.rowCount(), 2);
    EXPECT_EQ(model.index(0).data(ReplyBlocksModel::KindRole).toInt(), int(Kind::Heading));
    EXPECT_EQ(model.index(1).data(ReplyBlocksModel::KindRole).toInt(), int(Kind::Code));
    ASSERT_TRUE(testsupport::waitUntil([&] { return !model.building(); }));
    EXPECT_EQ(shown(rowsOf(model)), shown(ReplyBlocksModel::rowsFor(text)));
    // The whole text's rows follow those of its start in place.
    EXPECT_TRUE(removed.isEmpty());

    // A long text that grows, as a streamed reply does: the rows there stay while it is parsed,
    // and no row goes.
    QString grown = text.chopped(u"\n```\n\nDone."_s.size());
    model.setText(grown);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !model.building(); }));
    removed.clear();
    for (int i = 0; i < 5; ++i) {
        grown += u"\n"_s + codeLines(200);
        const int before = model.rowCount();
        model.setText(grown);
        EXPECT_GE(model.rowCount(), before);
    }
    ASSERT_TRUE(testsupport::waitUntil([&] { return !model.building(); }));
    EXPECT_TRUE(removed.isEmpty());
    EXPECT_EQ(shown(rowsOf(model)), shown(ReplyBlocksModel::rowsFor(grown)));
}

TEST(ReplyBlocksModel, ANewerTextWinsOverAnOlderParse)
{
    // Two long texts one after the other, and a short one after a long one: from the moment a
    // text is set, no row shows anything of the one before.
    const QString older = u"```\n"_s + codeLines(3000).replace(u"compute"_s, u"older"_s) + u"\n```"_s;
    const QString newer = u"Intro\n\n```\n"_s + codeLines(3000) + u"\n```"_s;
    for (const QString &last : {newer, u"A short *reply*."_s}) {
        SCOPED_TRACE(last.size());
        ReplyBlocksModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        model.setText(older);
        model.setText(last);
        bool olderShown = false;
        const auto look = [&] {
            for (const auto &row : rowsOf(model))
                olderShown = olderShown || row.text.contains(u"older"_s);
        };
        look();
        QObject::connect(&model, &QAbstractItemModel::rowsInserted, &model, look);
        QObject::connect(&model, &QAbstractItemModel::dataChanged, &model, look);
        ASSERT_TRUE(testsupport::waitUntil([&] { return !model.building(); }));
        // The older parse, if it is still running, ends too and changes nothing.
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        EXPECT_FALSE(olderShown);
        EXPECT_FALSE(model.building());
        EXPECT_EQ(shown(rowsOf(model)), shown(ReplyBlocksModel::rowsFor(last)));
    }

    // A model let go while its text is parsed: the parse ends without it.
    {
        ReplyBlocksModel model;
        model.setText(older);
    }
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
}

TEST(ReplyBlocksModel, RowsStillToComeTakeTheLinkColourOfTheirTime)
{
    // A megabyte-long paragraph's native text is made a row at a time as the row is inserted,
    // so the rows not there yet when the colour changes come in the new colour.
    ReplyBlocksModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.setSliceBudget({});
    model.setText(u"[a link](https://e.com) and more words "_s.repeated(2000));
    model.setLinkColor(QColor(0x0a, 0x84, 0xff));
    ASSERT_TRUE(testsupport::waitUntil([&] { return !model.building(); }));
    ASSERT_GT(model.rowCount(), 3);
    for (int i = 0; i < model.rowCount(); ++i) {
        SCOPED_TRACE(i);
        const QString html = model.index(i).data(ReplyBlocksModel::HtmlRole).toString();
        EXPECT_TRUE(html.contains(u"color:#0a84ff"_s));
    }
}
