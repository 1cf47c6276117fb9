pragma ComponentBehavior: Bound
import QtQuick
import Vantry

// A reply's row drawn by a web view (math and tables, a diagram, a runnable page): the space above
// it, then the view, inset by `side` on both sides. The view is made from its file by incubation,
// its start paced a frame apart from other views' (the web engine sets each page up in one step),
// and the file imports the web module, so the web engine starts with the first such row, never
// with the window. Until the view has drawn, the row is as tall as its content was when last drawn
// at this width (kept across runs too), else as its source, which shows dimmed in its place; so
// nothing jumps or stays blank. A list that pools the row lets its view go, so a pooled row holds
// no page; taken again, it starts as a new row of its new block.
Item {
    id: root
    objectName: "blockRow"

    required property int spacing
    required property string contentKey
    // The block's source, or the start of a long one, shown dimmed until the view has drawn.
    required property string placeholder
    property real side: 0
    property int extraTop: 0
    // A list item's marker, drawn left of the view; none when empty.
    property string listMarker
    // The file of the view, beside this one ("RichReplyView.qml"), and the properties it is made
    // with; later values are passed on to it.
    property string view
    property var values: ({})
    // While true a view not made yet waits (a long reply still being built: the web engine's steps
    // never share a turn with a slice of rows); one made stays.
    property bool hold: false
    // Kept aside by its list, to be taken again for another block.
    property bool pooled: false

    readonly property bool web: true
    readonly property Item item: loader.item
    // Whether the view's height is the one it drew rather than a first guess. A view that does not
    // say is taken at its word once made.
    readonly property bool reported: loader.item !== null && loader.item.reported !== false
    readonly property bool drawn: root.reported
    property real kept: 0
    // The view's width, which its kept height goes with.
    readonly property real viewWidth: root.width - 2 * root.side - loader.indent
    readonly property bool standsIn: !root.drawn && root.placeholder.length > 0

    width: parent ? parent.width : 0
    implicitHeight: loader.y + Math.max(root.contentHeight, root.listMarker.length > 0 ? marker.implicitHeight : 0)
    readonly property real contentHeight: {
        if (root.drawn || (loader.item && root.kept <= 0 && !root.standsIn))
            return loader.item.implicitHeight
        if (root.kept > 0)
            return root.kept
        return root.standsIn ? sourceText.implicitHeight : 0
    }
    clip: !root.drawn

    onViewWidthChanged: root.takeKept()
    onContentKeyChanged: root.takeKept()
    Component.onCompleted: root.takeKept()

    ListMarker {
        id: marker
        x: root.side
        y: loader.y
        visible: root.listMarker.length > 0
        text: root.listMarker
    }

    Loader {
        id: loader
        readonly property real indent: root.listMarker.length > 0 ? marker.width + 8 : 0
        x: root.side + loader.indent
        y: root.spacing + root.extraTop
        width: root.viewWidth
        asynchronous: true
        // Shown once it has drawn; until then the source stands in its place.
        opacity: root.drawn || root.placeholder.length === 0 ? 1 : 0
    }

    Text {
        id: sourceText
        objectName: "blockSource"
        x: loader.x
        y: loader.y
        width: loader.width
        visible: root.standsIn
        text: root.standsIn ? root.placeholder : ""
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Theme.textTertiary
        font.pixelSize: Theme.fontSize
    }

    PacedStart {
        id: pace
        active: !root.pooled && !root.hold
        onReadyChanged: {
            if (pace.ready && loader.status === Loader.Null)
                loader.setSource(Qt.resolvedUrl(root.view), root.values)
        }
    }

    onValuesChanged: {
        if (!loader.item)
            return
        for (const name in root.values)
            loader.item[name] = root.values[name]
    }

    // The view says (`reported`) when its height is the one it drew, not a first guess.
    onReportedChanged: root.keep()
    Connections {
        target: loader.item
        function onImplicitHeightChanged() {
            root.keep()
        }
    }

    ListView.onPooled: {
        root.pooled = true
        loader.source = ""
    }
    ListView.onReused: {
        root.takeKept()
        root.pooled = false
    }

    function keep() {
        if (!root.reported)
            return
        root.kept = loader.item.implicitHeight
        ReplyRowSupport.keepHeight(root.contentKey, root.viewWidth, root.kept)
    }

    function takeKept() {
        root.kept = ReplyRowSupport.keptHeight(root.contentKey, root.viewWidth)
    }
}
