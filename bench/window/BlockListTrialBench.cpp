// A trial of another shape for the message list, measured beside the list as it is in one run:
// one ListView whose rows are the blocks of every message, flattened into one model, a delegate
// chosen per block kind by a DelegateChooser, rows kept for reuse and heights estimated by the
// ListView itself, the reply's block items made as its delegates. Three measures, each beside the
// list as it is: the flick from the bottom to the top of the message list benchmark's 2,000
// messages (with a plain ListView of their texts as the yardstick); paging a screen per frame
// through the reply benchmark's 100 kB mixed reply in a list; and the time until that reply's
// rows near the view are all made.
// A timed binary; run it from a plain (not sanitized) build: build/bench/window/block_list_trial_bench
#include "LongConversation.h"
#include "ViewModelServices.h"

#include "access/OwnKeyRouting.h"
#include "app/AppSetup.h"
#include "rendering/ReplyBlocksModel.h"
#include "rendering/ReplyWarmup.h"
#include "window/ChatWindowState.h"
#include "window/MessagesModel.h"

#include "BenchSize.h"
#include "Clocks.h"
#include "DrawnFrame.h"
#include "rendering/MixedReply.h"

#include <QAbstractListModel>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <numeric>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

using namespace LongConversation;
// Used by the last printed line alone, as a length to hold the figures against: about 16.7 ms. No
// frame is paced or dropped by it.
constexpr double frameMs = 1000.0 / 60.0;

// Every block of every message as one row: a user's message is one row, a reply its badge and
// then its blocks' rows as the reply's own model makes them.
class BlockListModel : public QAbstractListModel
{
public:
    // The numbers start above Qt::UserRole, clear of Qt's own roles. A role added here also needs
    // a case in data() and a name in roleNames() before a delegate can require it.
    enum Role {
        LookRole = Qt::UserRole + 1,
        HtmlRole,
        TextRole,
        RichSourceRole,
        LevelRole,
        MarkerRole,
        PageRole,
        SpacingRole,
        JoinsAboveRole,
        JoinsBelowRole,
        ContentRole,
        AttachmentsRole,
        BadgeTextRole,
        ModelIdRole,
        PlaceholderRole,
        ContentKeyRole,
    };
    // These three numbers are written out again as the roleValue of the first three delegate
    // choices in the QML below, so both places change together. They share LookRole with the kinds
    // and looks that lookOf() returns and must stay apart from those, or a row would get the wrong
    // delegate.
    static constexpr int userLook = 200;
    static constexpr int localUserLook = 201;
    static constexpr int badgeLook = 202;
    // The space between messages, as the message list has it.
    static constexpr int messageSpacing = 20;

    // Rows are added without the insert signals a view listens for, here and in appendReply(). All
    // rows must therefore be in before the model is given to a list, as both callers below do.
    void appendUser(const QString &content, bool local)
    {
        Entry entry;
        entry.look = local ? localUserLook : userLook;
        entry.content = content;
        m_rows.append(entry);
    }

    void appendReply(const QString &content, const QString &badge, const QString &modelId = {})
    {
        // A badge is a row of its own above the reply's blocks, because the list knows rows and
        // not messages. An empty badge adds no row, and the first block then takes over the space
        // between messages.
        if (!badge.isEmpty()) {
            Entry entry;
            entry.look = badgeLook;
            entry.content = badge;
            entry.modelId = modelId;
            m_rows.append(entry);
        }
        bool first = true;
        // Each row is changed in place and then moved into its entry, so the look has to be read
        // and the spacing set before the move.
        for (ReplyBlocksModel::Row &row : ReplyBlocksModel::rowsFor(content)) {
            Entry entry;
            entry.look = lookOf(row);
            // The list itself sets no spacing, since the gap between two blocks differs from the
            // gap between two messages. The first block therefore carries it: 20 when it opens the
            // message, or 6 under a badge, whose delegate already brings the 20 as its top
            // padding. Later blocks keep the spacing rowsFor() gave them.
            if (first)
                row.spacing = badge.isEmpty() ? messageSpacing : 6;
            first = false;
            entry.row = std::move(row);
            m_rows.append(std::move(entry));
        }
    }

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override
    {
        // A flat list: a valid parent is one of the rows, and rows have no children.
        return parent.isValid() ? 0 : int(m_rows.size());
    }

    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid())
            return {};
        const Entry &entry = m_rows.at(index.row());
        // For a user's message or a badge this is a default row, so the roles read from it give
        // default values. The delegates of those looks do not ask for them.
        const ReplyBlocksModel::Row &row = entry.row;
        switch (role) {
        case LookRole:
            return entry.look;
        case HtmlRole:
            return row.html;
        case TextRole:
            return row.text;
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
        case JoinsAboveRole:
            return row.joinsAbove;
        case JoinsBelowRole:
            return row.joinsBelow;
        // One field serves two roles: the text of a user's message here, the badge's line under
        // BadgeTextRole. The look of the row tells which it is.
        case ContentRole:
            return entry.content;
        // The user row's delegate requires attachments, so the role must have a value; this trial
        // shows none.
        case AttachmentsRole:
            return QStringList();
        case BadgeTextRole:
            return entry.content;
        case ModelIdRole:
            return entry.modelId;
        case PlaceholderRole:
            return row.placeholder;
        case ContentKeyRole:
            return row.contentKey;
        default:
            return {};
        }
    }

    [[nodiscard]] QHash<int, QByteArray> roleNames() const override
    {
        // The names must match the delegates' required properties letter for letter, and "look" is
        // also the role the DelegateChooser picks by. Some differ from the property they end up
        // in: the text blocks take "htmlText" and pass it on to their own `html`, the code row
        // hands "plainText" to the box's `text`.
        return {{LookRole, "look"},       {HtmlRole, "htmlText"},           {TextRole, "plainText"},
                {RichSourceRole, "richSource"}, {LevelRole, "level"},   {MarkerRole, "markerText"},
                {PageRole, "page"},       {SpacingRole, "spacing"},     {JoinsAboveRole, "joinsAbove"},
                {JoinsBelowRole, "joinsBelow"}, {ContentRole, "content"}, {AttachmentsRole, "attachments"},
                {BadgeTextRole, "badgeText"}, {ModelIdRole, "modelId"}, {PlaceholderRole, "placeholder"},
                {ContentKeyRole, "contentKey"}};
    }

private:
    // One entry holds any sort of row: blocks use `look` and `row`, users' messages `look` and
    // `content`, badges `look`, `content` and `modelId`. What a row does not use stays at its
    // default.
    struct Entry {
        int look = 0;
        ReplyBlocksModel::Row row;
        QString content;
        QString modelId;
    };

    // Turns a block into the number its delegate is chosen by. A heading, paragraph or list item
    // has two delegates, plain text or a web view, so `rich` decides between them. Any other block
    // goes by its kind whatever `rich` says. Kinds and looks end up in one role, so a new look
    // must not reuse the number of a kind.
    static int lookOf(const ReplyBlocksModel::Row &row)
    {
        using Kind = ReplyBlocksModel::Kind;
        using Look = ReplyBlocksModel::Look;
        if (row.rich && row.kind == Kind::Heading)
            return int(Look::RichHeading);
        if (row.rich && row.kind == Kind::Paragraph)
            return int(Look::RichParagraph);
        if (row.rich && row.kind == Kind::ListItem)
            return int(Look::RichListItem);
        return int(row.kind);
    }

    QList<Entry> m_rows;
};

// The one list of blocks. Rows are as wide as `blockWidth` and start at the list's left edge (a
// list puts its rows there), so the list itself stands in by the side insets.
const char *const blockListWindow = R"(
    pragma ComponentBehavior: Bound
    import QtQuick
    import Qt.labs.qmlmodels
    import Vantry
    Window {
        id: window
        required property var blocks
        required property int side
        property alias view: list
        visible: true
        ReplyBlocksModel { id: links }

        // A web block: its view made by incubation; until it has drawn, the height kept for its
        // content at this width, else its source dimmed in its place.
        component WebRow: Item {
            id: web
            required property int spacing
            required property string placeholder
            required property string contentKey
            property string view
            property var values: ({})
            readonly property bool web: true
            readonly property Item item: loader.item
            readonly property bool drawn: loader.item !== null && loader.item.reported !== false
            property real kept: links.keptHeight(web.contentKey, web.width)
            width: ListView.view.width
            implicitHeight: web.spacing + (web.drawn ? loader.item.implicitHeight
                                                     : web.kept > 0 ? web.kept : source.implicitHeight)
            clip: !web.drawn
            Loader {
                id: loader
                y: web.spacing
                width: web.width
                asynchronous: true
                opacity: web.drawn ? 1 : 0
                Component.onCompleted: loader.setSource("qrc:/qt/qml/Vantry/" + web.view, web.values)
            }
            Text {
                id: source
                y: web.spacing
                width: web.width
                visible: !web.drawn
                text: web.drawn ? "" : web.placeholder
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.textTertiary
                font.pixelSize: Theme.fontSize
            }
            onDrawnChanged: {
                if (web.drawn) {
                    web.kept = loader.item.implicitHeight
                    links.keepHeight(web.contentKey, web.width, web.kept)
                }
            }
            onValuesChanged: {
                if (!loader.item)
                    return
                for (const name in web.values)
                    loader.item[name] = web.values[name]
            }
        }

        ListView {
            id: list
            x: window.side
            width: window.width - 2 * window.side
            height: window.height
            model: window.blocks
            reuseItems: true
            cacheBuffer: window.height
            boundsBehavior: Flickable.StopAtBounds
            delegate: DelegateChooser {
                role: "look"
                DelegateChoice {
                    roleValue: 200
                    Item {
                        id: userRow
                        required property string content
                        required property var attachments
                        width: ListView.view.width
                        implicitHeight: 20 + user.height
                        UserMessageRow {
                            id: user
                            y: 20
                            width: userRow.width + 2 * window.side
                            x: -window.side
                            content: userRow.content
                            attachments: userRow.attachments
                        }
                    }
                }
                DelegateChoice {
                    roleValue: 201
                    Item {
                        id: lineRow
                        required property string content
                        width: ListView.view.width
                        implicitHeight: 20 + line.height
                        LocalUserLine {
                            id: line
                            y: 20
                            width: lineRow.width + 2 * window.side
                            x: -window.side
                            content: lineRow.content
                        }
                    }
                }
                DelegateChoice {
                    roleValue: 202
                    Row {
                        id: badge
                        required property string badgeText
                        required property string modelId
                        width: ListView.view.width
                        topPadding: 20
                        spacing: 5
                        ModelLogoSource {
                            id: logo
                            model: badge.modelId
                        }
                        Image {
                            anchors.verticalCenter: badgeLine.verticalCenter
                            visible: logo.hasImage
                            width: 12
                            height: 12
                            source: logo.hasImage ? logo.image : ""
                            sourceSize.width: 24
                            sourceSize.height: 24
                            fillMode: Image.PreserveAspectFit
                        }
                        Text {
                            id: badgeLine
                            text: badge.badgeText
                            textFormat: Text.PlainText
                            color: Theme.textTertiary
                            font.pixelSize: Theme.caption2FontSize
                        }
                    }
                }
                DelegateChoice {
                    roleValue: ReplyBlocksModel.Heading
                    TextBlock {
                        required property string htmlText
                        html: htmlText
                        required property int level
                        required property int spacing
                        width: ListView.view.width
                        topPadding: spacing + 2
                        font.pixelSize: level === 1 ? Theme.title2FontSize
                                                    : level === 2 ? Theme.titleFontSize : Theme.fontSize
                        font.weight: level <= 2 ? Font.Bold : Font.DemiBold
                        onLinkActivated: link => links.openLink(link)
                    }
                }
                DelegateChoice {
                    roleValue: ReplyBlocksModel.Paragraph
                    TextBlock {
                        required property string htmlText
                        html: htmlText
                        required property int spacing
                        width: ListView.view.width
                        topPadding: spacing
                        onLinkActivated: link => links.openLink(link)
                    }
                }
                DelegateChoice {
                    roleValue: ReplyBlocksModel.ListItem
                    ListRow {
                        required property string markerText
                        required property string htmlText
                        marker: markerText
                        html: htmlText
                        required property int spacing
                        width: ListView.view.width
                        above: spacing
                        onLinkActivated: link => links.openLink(link)
                    }
                }
                DelegateChoice {
                    roleValue: ReplyBlocksModel.Code
                    Item {
                        id: code
                        required property string plainText
                        required property bool joinsAbove
                        required property bool joinsBelow
                        required property int spacing
                        width: ListView.view.width
                        implicitHeight: code.spacing + codeBox.implicitHeight
                        CodeBox {
                            id: codeBox
                            y: code.spacing
                            width: code.width
                            text: code.plainText
                            joinsAbove: code.joinsAbove
                            joinsBelow: code.joinsBelow
                        }
                        ListView.onReused: codeBox.scrollToStart()
                    }
                }
                DelegateChoice {
                    roleValue: ReplyBlocksModel.Rule
                    Item {
                        id: rule
                        required property int spacing
                        width: ListView.view.width
                        implicitHeight: rule.spacing + 1
                        Rectangle {
                            y: rule.spacing
                            width: rule.width
                            height: 1
                            color: Theme.border
                        }
                    }
                }
                DelegateChoice {
                    roleValue: ReplyBlocksModel.RichHeading
                    WebRow {
                        required property string richSource
                        view: "RichReplyView.qml"
                        values: ({source: richSource})
                    }
                }
                DelegateChoice {
                    roleValue: ReplyBlocksModel.RichParagraph
                    WebRow {
                        required property string richSource
                        view: "RichReplyView.qml"
                        values: ({source: richSource})
                    }
                }
                DelegateChoice {
                    roleValue: ReplyBlocksModel.Rich
                    WebRow {
                        required property string richSource
                        view: "RichReplyView.qml"
                        values: ({source: richSource})
                    }
                }
                DelegateChoice {
                    roleValue: ReplyBlocksModel.RichListItem
                    Item {
                        id: richItem
                        required property string markerText
                        required property string richSource
                        required property int spacing
                        required property string placeholder
                        required property string contentKey
                        readonly property bool web: true
                        readonly property Item item: richBody.item
                        width: ListView.view.width
                        implicitHeight: spacing + Math.max(richMarker.implicitHeight, richBody.implicitHeight)
                        ListMarker {
                            id: richMarker
                            y: richItem.spacing
                            text: richItem.markerTextText
                        }
                        WebRow {
                            id: richBody
                            y: richItem.spacing
                            spacing: 0
                            placeholder: richItem.placeholder
                            contentKey: richItem.contentKey
                            x: richMarker.width + 8
                            width: richItem.width - x
                            view: "RichReplyView.qml"
                            values: ({source: richItem.richSource})
                        }
                    }
                }
                DelegateChoice {
                    roleValue: ReplyBlocksModel.Diagram
                    WebRow {
                        required property string plainText
                        view: "DiagramView.qml"
                        values: ({source: plainText})
                    }
                }
                DelegateChoice {
                    roleValue: ReplyBlocksModel.App
                    WebRow {
                        required property string plainText
                        required property string page
                        view: "LivePreviewView.qml"
                        values: ({html: page, source: plainText})
                    }
                }
            }
        }
    }
)";

// The message list as the application has it, alone in a window of the size the others have.
const char *const messageListWindow = R"(
    import QtQuick
    import Vantry
    Window {
        id: window
        required property ChatWindowState windowState
        property alias view: list
        visible: true
        MessageList { id: list; anchors.fill: parent; windowState: window.windowState }
    }
)";

// The yardstick: a plain ListView of the same texts, as plain wrapped text.
const char *const plainListWindow = R"(
    import QtQuick
    Window {
        required property var texts
        property alias view: list
        visible: true
        ListView {
            id: list
            anchors.fill: parent
            spacing: 20
            model: texts
            delegate: Text {
                required property string modelData
                width: ListView.view.width - 48
                x: 24
                wrapMode: Text.Wrap
                text: modelData
            }
        }
    }
)";

// The reply benchmark's list: three short replies, then the long one, each a reply view.
const char *const replyListWindow = R"(
    import QtQuick
    import Vantry
    Window {
        id: window
        required property string shownText
        property Item reply
        property alias view: view
        visible: true
        ListView { id: view; anchors.fill: parent; model: 4; spacing: 10
            delegate: MarkdownText {
                required property int index
                width: 680
                raw: index < 3 ? "A short reply, number " + index + "." : window.shownText
                viewport: ListView.view
                Component.onCompleted: if (index === 3) window.reply = this
            } }
    }
)";

QQuickWindow *load(QQmlApplicationEngine &engine, const char *qml, const QVariantMap &properties, QSize size)
{
    // The windows declare required properties, which need their values while the object is being
    // made; setting them after the load would be too late.
    engine.setInitialProperties(properties);
    engine.loadData(qml);
    auto *window = engine.rootObjects().isEmpty() ? nullptr
                                                   : qobject_cast<QQuickWindow *>(engine.rootObjects().constLast());
    // A QML error leaves no root object. The process ends with an error here, since figures taken
    // without a window would mean nothing.
    if (!window) {
        std::fprintf(stderr, "a window could not be made\n");
        std::exit(1);
    }
    // The size is set from outside so that the lists under comparison get the same one. The window
    // belongs to the engine and is gone with it, so callers keep the engine for as long as they
    // use the window.
    window->resize(size);
    return window;
}

// Each measured list of the application's own views gets a new engine from here, so neither finds
// objects or components the other left behind. The warm-up is done before the caller starts its
// clock and is not part of any figure.
std::unique_ptr<QQmlApplicationEngine> warmEngine()
{
    auto engine = std::make_unique<QQmlApplicationEngine>();
    AppSetup::configureEngine(*engine);
    if (!ReplyWarmup::run(*engine))
        std::exit(1);
    return engine;
}


// Wall time and CPU time are kept apart: a frame that is long on the clock but short in CPU time
// was spent waiting. The worst of each is taken on its own, so the two may come from different
// frames.
struct Frames {
    qsizetype frames = 0;
    double meanMs = 0;
    double worstMs = 0;
    double worstCpuMs = 0;
    // Web views alive at the end.
    qsizetype webViews = 0;
};

// Frames of 10, 20 and 60 ms give a mean of 30 and a worst of 60. With no frames at all, as when a
// list fits its window and cannot move, the divisor of 1 and the test below give zeros. The web
// views are left for the caller to count.
Frames summary(const QList<double> &frames, double worstCpu)
{
    Frames result;
    result.frames = frames.size();
    result.worstCpuMs = worstCpu;
    result.meanMs = std::accumulate(frames.begin(), frames.end(), 0.0) / double(std::max<qsizetype>(1, frames.size()));
    result.worstMs = frames.isEmpty() ? 0 : *std::max_element(frames.begin(), frames.end());
    return result;
}

// Moves a list a step per frame until `next` says it is at its bound: each frame is the move, a
// turn of the event loop, the window laid out, drawn and read back, timed together.
Frames move(QQuickWindow &window, QQuickItem *list, const std::function<std::optional<qreal>()> &next)
{
    (void)window.grabWindow();
    QList<double> frames;
    double worstCpu = 0;
    QElapsedTimer timer;
    // The cap ends the run for a list whose bound keeps moving away. At the 120 px a frame of
    // flick() it allows 20,000 * 120 = 2,400,000 px.
    for (int guard = 0; guard < 20000; ++guard) {
        // Asked before the clock starts, so that reading the list's properties does not count as
        // part of the frame.
        const std::optional<qreal> y = next();
        if (!y)
            break;
        const double cpuBefore = threadCpuMs();
        timer.restart();
        list->setProperty("contentY", *y);
        // The position alone only marks the list as changed; making and laying out the rows that
        // come into view falls largely into this call, so it has to be inside the timed stretch.
        drawFrame(window);
        frames.append(ms(timer));
        worstCpu = std::max(worstCpu, threadCpuMs() - cpuBefore);
    }
    return summary(frames, worstCpu);
}

// From the bottom to the top, a step per frame as a quick flick moves.
Frames flick(QQuickWindow &window, QQuickItem *list)
{
    // Called by name, so any ListView will do without its C++ type. The frame drawn next lets the
    // list make its last rows before the first position is read, and keeps that work out of the
    // timed frames.
    QMetaObject::invokeMethod(list, "positionViewAtEnd");
    drawFrame(window);
    return move(window, list, [list]() -> std::optional<qreal> {
        // Read anew for each step, because a ListView moves its origin as it learns the real
        // heights of the rows above; the top need not be 0.
        const qreal top = list->property("originY").toReal();
        const qreal y = list->property("contentY").toReal();
        if (y <= top)
            return std::nullopt;
        // The step is cut at the top so that the run ends exactly there: from 300 with the top at
        // 0 it goes 180, 60, 0, and the next call stops.
        return std::max(top, y - 120);
    });
}

// From the top to the end, a screen per frame as a reader paging down does. The end is read anew
// each frame: a list that estimates the heights of rows it has not made moves it as it makes them.
Frames page(QQuickWindow &window, QQuickItem *list)
{
    QMetaObject::invokeMethod(list, "positionViewAtBeginning");
    drawFrame(window);
    return move(window, list, [list]() -> std::optional<qreal> {
        // The list's own flag decides the end, not a comparison of positions, which would go wrong
        // by a rounding error in the sums below.
        if (list->property("atYEnd").toBool())
            return std::nullopt;
        const qreal end = list->property("originY").toReal() + list->property("contentHeight").toReal()
                          - list->height();
        // The last step is shortened to land on the end. For 2,000 px of content in a view of 900
        // the positions are 900 and then 1,100, where the last 900 px are in view.
        return std::min(end, list->property("contentY").toReal() + list->height());
    });
}

// Each of the QML windows above names its list `view` through an alias, which lets the measures
// treat them alike. A window without that property would give null here.
QQuickItem *viewOf(QQuickWindow *window)
{
    return window->property("view").value<QQuickItem *>();
}

// Frames for a while, so a scroll to the last row or rows made late are done before the timed ones.
void settle(QQuickWindow &window, int milliseconds)
{
    QElapsedTimer clock;
    clock.start();
    // The time is checked between frames, so this runs over by up to one frame. Frames are drawn,
    // not merely waited for, because layout and the making of rows go on with them.
    while (clock.elapsed() < milliseconds)
        drawFrame(window);
    // With VANTRY_TRIAL_SHOTS set to a folder, each list as it stands before it moves, to compare.
    static int shot = 0;
    // The number runs on through the whole process, so the pictures follow the order in which the
    // lists were measured. That order changes with VANTRY_TRIAL_BLOCKS_FIRST.
    if (const QString folder = qEnvironmentVariable("VANTRY_TRIAL_SHOTS"); !folder.isEmpty())
        window.grabWindow().save(u"%1/list-%2.png"_s.arg(folder).arg(++shot));
    QQuickItem *list = viewOf(&window);
    // For a ListView the height is partly an estimate, made from the rows it has built so far, so
    // two lists of the same messages can print different heights here.
    std::printf("  (list of %d rows, %.0f px)\n", list->property("count").toInt(),
                list->property("contentHeight").toReal());
}

// Whether a row has made its content: a web row its web view, any other row itself.
bool contentMade(QQuickItem *row)
{
    // A row without a `web` property gives an invalid value, which reads as false, so plain rows
    // count as made as soon as they exist.
    if (!row->property("web").toBool())
        return true;
    // Null until the row's loader has finished. The list below then holds a null pointer, which is
    // why the loop tests `item` before it takes anything out.
    auto *item = row->property("item").value<QQuickItem *>();
    QList<QQuickItem *> pending{item};
    while (item && !pending.isEmpty()) {
        QQuickItem *next = pending.takeFirst();
        // The search goes level by level and the first host found decides: the host may exist
        // before its web view does, and an item without any host counts as not made. The class is
        // matched by name, so its header is not needed.
        if (next->inherits("WebViewHost"))
            return next->property("view").value<QQuickItem *>() != nullptr;
        pending.append(next->childItems());
    }
    return false;
}

// The web views alive in a window: made and not let go.
qsizetype webViews(QQuickWindow &window)
{
    qsizetype count = 0;
    QList<QQuickItem *> pending{window.contentItem()};
    while (!pending.isEmpty()) {
        QQuickItem *next = pending.takeFirst();
        // Not into a host: the web engine's own items inside are of types its library keeps
        // hidden, which the sanitizer's type check cannot tell from broken objects.
        if (next->inherits("WebViewHost")) {
            if (next->property("view").value<QQuickItem *>())
                ++count;
            continue;
        }
        pending.append(next->childItems());
    }
    return count;
}

// What turnUntil() finds: it fills in the times, while the `done` function it is given fills in
// the two counts on each call. The counts therefore stand as they were at the last look.
struct Fill {
    double ms = 0;
    double longestTurnMs = 0;
    double longestTurnCpuMs = 0;
    qsizetype rowsMade = 0;
    qsizetype webViews = 0;
};

// Turns the event loop until `done`, from `clock`'s start: the time, and the longest turn (the
// longest the window could not draw), the first turn being all that ran before.
Fill turnUntil(const QElapsedTimer &clock, double cpuAtStart, const std::function<bool(Fill &)> &done)
{
    Fill result;
    // The caller started the clock before it loaded its window, so everything up to here, the load
    // included, counts as one turn in which nothing could be drawn.
    result.longestTurnMs = ms(clock);
    result.longestTurnCpuMs = threadCpuMs() - cpuAtStart;
    double last = ms(clock);
    // The looking done by `done` walks the item tree and is the benchmark's own work. Its time is
    // added up and taken off every reading: at 500 ms on the clock with 40 ms spent looking, `now`
    // is 460.
    qint64 lookingNs = 0;
    // Gives up after two minutes on the clock. `ms` is set only when `done` is met, so a printed
    // time of 0 means that the rows were not all made in that time.
    while (ms(clock) < 120000) {
        const double cpuBefore = threadCpuMs();
        // Does not wait when there is nothing to do, so idle turns are short and many, and a long
        // turn is one that really had work or was held up.
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        const double now = ms(clock) - double(lookingNs) / 1e6;
        // The CPU time is taken from the turn that was longest on the clock, not from the turn
        // with the most CPU time, so the two printed figures describe the same moment.
        if (now - last > result.longestTurnMs) {
            result.longestTurnMs = now - last;
            result.longestTurnCpuMs = threadCpuMs() - cpuBefore;
        }
        QElapsedTimer looking;
        looking.start();
        const bool finished = done(result);
        lookingNs += looking.nsecsElapsed();
        // Read after the look and with its time taken off, so the next turn starts where this one
        // ended and no look falls between them.
        last = ms(clock) - double(lookingNs) / 1e6;
        if (finished) {
            result.ms = now;
            break;
        }
    }
    return result;
}

// The rows of the list as it is that the reply's row stack has made, and whether those near the
// view have their content.
bool stackFilled(QQuickItem *reply, Fill &fill)
{
    // While the reply is still being built its rows are not final, so there is no point in looking
    // at them; the counts keep their last values.
    if (reply->property("building").toBool())
        return false;
    QList<QQuickItem *> pending{reply};
    QList<QQuickItem *> rows;
    while (!pending.isEmpty()) {
        QQuickItem *item = pending.takeFirst();
        if (item->inherits("RowStack")) {
            rows = item->childItems();
            // A Repeater is itself a child item of the stack it fills. Left in, it would be
            // counted as a row.
            rows.removeIf([](QQuickItem *row) { return row->inherits("QQuickRepeater"); });
            break;
        }
        pending.append(item->childItems());
    }
    fill.rowsMade = rows.size();
    fill.webViews = 0;
    bool complete = true;
    for (QQuickItem *row : rows) {
        const bool web = row->property("web").toBool();
        // A row in the stack can stand there without its content, so its item is asked for first;
        // contentMade() by itself would pass a plain row that has none.
        const bool made = row->property("item").value<QQuickItem *>() != nullptr && contentMade(row);
        // Rows away from the view do not hold the result back. They still count in `rowsMade`, and
        // in `webViews` if they have a live view.
        if (row->property("near").toBool() && !made)
            complete = false;
        if (made && web)
            ++fill.webViews;
    }
    return complete;
}

// The rows the list of blocks has made (those within its cache buffer of the view), and whether
// they have their content.
bool blocksFilled(QQuickItem *list, qsizetype rows, Fill &fill)
{
    // The count is that of the model. Until the list has taken in all rows, the few it has made
    // say nothing about the whole.
    if (list->property("count").toInt() < rows)
        return false;
    // A ListView puts its delegates into its content item, not into itself, so its own child items
    // would not show them.
    auto *content = list->property("contentItem").value<QQuickItem *>();
    fill.rowsMade = 0;
    fill.webViews = 0;
    bool complete = true;
    // Every visible row found here has to have its content, with no test for being near: the list
    // makes rows only for the view and its cache buffer, here one window height beyond it on
    // either side. Hidden items are neither counted nor waited for.
    for (QQuickItem *row : content->childItems()) {
        if (!row->isVisible())
            continue;
        ++fill.rowsMade;
        const bool made = contentMade(row);
        if (!made)
            complete = false;
        else if (row->property("web").toBool())
            ++fill.webViews;
    }
    // `complete` starts out true, so a list that has made no row yet would pass without the second
    // test.
    return complete && fill.rowsMade > 0;
}

// The measures are lambdas that can run in either order and write their results here, so the
// printing after them stays the same whichever list went first.
struct Trial {
    Frames flickNow, flickBlocks, flickPlain;
    Frames pageNow, pageBlocks;
    Fill fillNow, fillBlocks;
};

// `plain` is given for the flick and null for paging. With it there is a third column; without it
// the web views alive at the end are printed in its place.
void printFrames(const char *what, const Frames &now, const Frames &blocks, const Frames *plain = nullptr)
{
    std::printf("%-34s frames %5lld / %5lld", what, static_cast<long long>(now.frames),
                static_cast<long long>(blocks.frames));
    if (plain)
        std::printf(" / %5lld", static_cast<long long>(plain->frames));
    else
        std::printf(", web views alive at the end %lld / %lld", static_cast<long long>(now.webViews),
                    static_cast<long long>(blocks.webViews));
    std::printf("\n");
    const auto line = [&](const char *name, double a, double b, double c) {
        // The ratio is blocks over now, so below 1 the list of blocks is the faster: 8 ms against
        // 4 ms reads 0.50x. A `now` of 0 prints 0 and is not divided by.
        std::printf("  %-32s now %8.2f ms  blocks %8.2f ms  ratio %5.2fx", name, a, b, a > 0 ? b / a : 0.0);
        if (plain)
            std::printf("  plain %8.2f ms", c);
        std::printf("\n");
    };
    line("mean frame", now.meanMs, blocks.meanMs, plain ? plain->meanMs : 0);
    line("worst frame", now.worstMs, blocks.worstMs, plain ? plain->worstMs : 0);
    line("worst frame, thread CPU", now.worstCpuMs, blocks.worstCpuMs, plain ? plain->worstCpuMs : 0);
}

void printFill(const Fill &now, const Fill &blocks)
{
    // The two row counts do not measure the same thing. For the list as it is they are the rows in
    // the long reply's stack; for the list of blocks they are the rows made near the view, those
    // of the short replies included.
    std::printf("fill: rows near the view all made (rows made, web views)\n");
    std::printf("  %-32s now %8.2f ms (%lld, %lld)  blocks %8.2f ms (%lld, %lld)\n", "time", now.ms,
                static_cast<long long>(now.rowsMade), static_cast<long long>(now.webViews), blocks.ms,
                static_cast<long long>(blocks.rowsMade), static_cast<long long>(blocks.webViews));
    std::printf("  %-32s now %8.2f ms  blocks %8.2f ms\n", "longest turn", now.longestTurnMs, blocks.longestTurnMs);
    std::printf("  %-32s now %8.2f ms  blocks %8.2f ms\n", "longest turn, thread CPU", now.longestTurnCpuMs,
                blocks.longestTurnCpuMs);
}

} // namespace

int main(int argc, char **argv)
{
    // Made before everything else in main() and so destroyed last, when the services and stores
    // set up in it are already gone.
    QTemporaryDir home;
    useBenchHome(home);
    AppSetup::beforeApplication();
    QGuiApplication app(argc, argv);
    // Line by line even into a file or a pipe, where stdout would otherwise be held back in blocks
    // and finished results would be lost if a later measure crashed.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    ViewModelServices services(home);
    TerminalChatStore terminalChats(services.defaults);
    // The one conversation behind all three flicks: the message list selects it by id, the list of
    // blocks flattens it, and the plain list takes its texts.
    const Conversation stored = saved(services.storeServices);
    ChatWindowState state(std::make_unique<ChatViewModel>(services.with(terminalChats)), OwnKeyRouting::shared(),
                          u"https://vantry.example"_s);

    const QSize chatSize(1000, 800);
    const int settleMs = benchSize(400, 20);
    Trial trial;

    std::printf("flick, %d messages, window 1000 x 800\n", messageCount);
    // The engine lives inside the lambda, so its window is gone when the lambda ends and the next
    // list is measured without it. The later measures are built the same way.
    const auto flickNow = [&] {
        auto engine = warmEngine();
        QQuickWindow *window = load(*engine, messageListWindow,
                                    {{u"windowState"_s, QVariant::fromValue(static_cast<QObject *>(&state))}}, chatSize);
        // The window is drawn once before the chat is selected, so that showing the window and
        // filling the list are separate steps. Both are over before the timed frames, as settle()
        // comes in between.
        drawFrame(*window);
        state.viewModel().select(stored.id);
        settle(*window, settleMs);
        trial.flickNow = flick(*window, viewOf(window));
    };
    const auto flickBlocks = [&] {
        auto engine = warmEngine();
        // Has no parent until the window exists. It must outlive the list that reads it, and
        // making it a child of the window below frees the two together.
        auto *blocks = new BlockListModel;
        for (const ChatMessage &message : stored.messages) {
            // Whatever is not a user's message is laid out as a reply. A local one gets no badge,
            // so its first block carries the space between messages; the model id is read only
            // when a model is set.
            if (message.role == MessageRole::User)
                blocks->appendUser(message.content, message.isLocal);
            else
                blocks->appendReply(message.content,
                                    message.isLocal ? QString() : MessagesModel::badgeText(message.respondingModel),
                                    message.respondingModel ? rawValue(*message.respondingModel) : QString());
        }
        // A side of 24 leaves rows of 1000 - 2 * 24 = 952 px, the width the plain list gives its
        // texts, so long lines have the same room in both.
        QQuickWindow *window = load(*engine, blockListWindow,
                                    {{u"blocks"_s, QVariant::fromValue(static_cast<QObject *>(blocks))}, {u"side"_s, 24}},
                                    chatSize);
        blocks->setParent(window);
        settle(*window, settleMs);
        trial.flickBlocks = flick(*window, viewOf(window));
    };
    // The list of blocks first, with VANTRY_TRIAL_BLOCKS_FIRST set, to see whether going second helps.
    if (qEnvironmentVariableIsSet("VANTRY_TRIAL_BLOCKS_FIRST")) {
        // Only the presence of the variable counts, so setting it to an empty value turns the
        // order round as well. The reply measures below follow the same switch.
        flickBlocks();
        flickNow();
    } else {
        flickNow();
        flickBlocks();
    }
    {
        QStringList texts;
        for (const ChatMessage &message : stored.messages)
            texts.append(message.content);
        // A bare engine will do: this window imports nothing but QtQuick, so it needs neither the
        // application's set-up nor the warm-up.
        QQmlApplicationEngine engine;
        QQuickWindow *window = load(engine, plainListWindow, {{u"texts"_s, texts}}, chatSize);
        settle(*window, settleMs);
        trial.flickPlain = flick(*window, viewOf(window));
    }
    printFrames("flick", trial.flickNow, trial.flickBlocks, &trial.flickPlain);

    const QString text = mixedReply(benchSize(100 * 1024, 2 * 1024));
    std::printf("the %lld-character mixed reply after three short ones, window 700 x 900\n",
                static_cast<long long>(text.size()));
    {
        // The list of blocks builds the reply's rows at once, in its first turn.
        QElapsedTimer timer;
        // The list of blocks builds these rows again inside its own timed run. This figure tells
        // how much of its longest turn is the building and how much is making the items.
        timer.start();
        (void)ReplyBlocksModel::rowsFor(text);
        std::printf("  (its rows built at once: %.2f ms)\n", ms(timer));
    }
    const QSize replySize(700, 900);
    {
        // The web engine's start is paid once per process, before either list.
        auto engine = warmEngine();
        // The text is a small table, chosen to bring up a web view: the wait below ends only when
        // one is alive. Without this run the first list measured would bear the engine's start and
        // the order would decide the result.
        QQuickWindow *window = load(*engine, replyListWindow, {{u"shownText"_s, u"| a | b |\n|---|---|\n"_s}}, replySize);
        auto *reply = window->property("reply").value<QQuickItem *>();
        QElapsedTimer clock;
        clock.start();
        // The fourth delegate sets `reply` when it is complete, which can be after the load
        // returns, so events are run until it is there. stackFilled() needs it non-null.
        while (!reply)
            QCoreApplication::processEvents(), reply = window->property("reply").value<QQuickItem *>();
        (void)turnUntil(clock, threadCpuMs(), [&](Fill &fill) { return stackFilled(reply, fill) && fill.webViews > 0; });
    }
    const auto replyNow = [&] {
        auto engine = warmEngine();
        // Started after the engine is warm but before the window is loaded, so making the window
        // and its first rows is part of the time to fill.
        QElapsedTimer clock;
        clock.start();
        const double cpu = threadCpuMs();
        QQuickWindow *window = load(*engine, replyListWindow, {{u"shownText"_s, text}}, replySize);
        QQuickItem *reply = nullptr;
        trial.fillNow = turnUntil(clock, cpu, [&](Fill &fill) {
            // Looked up on each turn until the delegate has set it and kept from then on. Until it
            // is there the list counts as not filled.
            reply = reply ? reply : window->property("reply").value<QQuickItem *>();
            return reply && stackFilled(reply, fill);
        });
        // Paging starts from a list at rest, so work left over from the filling does not land in
        // the first timed frames.
        settle(*window, settleMs);
        trial.pageNow = page(*window, viewOf(window));
        // Counted after the last page, when the whole reply has passed through the view, so it
        // shows how many web views the list holds on to and not how many it made.
        trial.pageNow.webViews = webViews(*window);
    };
    const auto replyBlocks = [&] {
        auto engine = warmEngine();
        QElapsedTimer clock;
        clock.start();
        const double cpu = threadCpuMs();
        // Made after the clock has started, unlike in the flick: splitting the reply into rows is
        // part of the time until it can be read, and it falls into the first turn.
        auto *blocks = new BlockListModel;
        // The same three short texts that the other list's QML makes, without badges, so both
        // lists start with the same content above the long reply.
        for (int i = 0; i < 3; ++i)
            blocks->appendReply(u"A short reply, number %1."_s.arg(i), QString());
        blocks->appendReply(text, QString());
        // Handed to blocksFilled() as the count the list must reach before its rows are looked at.
        const qsizetype rows = blocks->rowCount();
        // A side of 10 in a window of 700 gives rows of 680 px, the width the reply views have in
        // the other list, so the two wrap their text alike.
        QQuickWindow *window = load(*engine, blockListWindow,
                                    {{u"blocks"_s, QVariant::fromValue(static_cast<QObject *>(blocks))}, {u"side"_s, 10}},
                                    replySize);
        blocks->setParent(window);
        QQuickItem *list = viewOf(window);
        trial.fillBlocks = turnUntil(clock, cpu, [&](Fill &fill) { return blocksFilled(list, rows, fill); });
        settle(*window, settleMs);
        trial.pageBlocks = page(*window, list);
        trial.pageBlocks.webViews = webViews(*window);
    };
    if (qEnvironmentVariableIsSet("VANTRY_TRIAL_BLOCKS_FIRST")) {
        replyBlocks();
        replyNow();
    } else {
        replyNow();
        replyBlocks();
    }
    // No plain list was paged, so the third column is left out and the web view counts are
    // printed.
    printFrames("paging down, a screen a frame", trial.pageNow, trial.pageBlocks);
    printFill(trial.fillNow, trial.fillBlocks);
    std::printf("(a frame is %.1f ms)\n", frameMs);
    return 0;
}
