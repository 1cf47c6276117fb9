pragma ComponentBehavior: Bound
import QtQuick
import Vantry

// One row of a reply: the space above it, then its content. Native text is made at once, so the
// first frame shows it and the list's heights are real; a web view is made by incubation so a long
// reply does not block the window. A row with a web view makes it only while the row is near the
// visible part of the list around the reply, and lets it go beyond; meanwhile, and while a new
// view has not reported its height yet, the row keeps the height its content last had (kept
// across runs too) and shows the block's source dimmed, so nothing jumps or stays blank. Near or
// not, the row is as tall: a row that grew as it came near could move the reply so that it is no
// longer near, shrink, come back and grow again, without end.
Item {
    id: root
    objectName: "blockRow"

    required property ReplyBlocksModel blocks
    required property int spacing
    required property string contentKey
    property int extraTop: 0
    property bool web: false
    property Component content
    // A web row's source text, or the start of a long one, shown dimmed until its view has drawn.
    property string placeholder
    // Whether the row reaches near the visible part of the list around the reply, told by the
    // RowStack it is a row of (always, when the reply is in no list). Far, it is hidden too, keeping
    // its place, so a reply of thousands of rows costs the window only the rows near the view.
    property bool near: false
    readonly property Item item: loader.item
    property real kept: 0
    property bool reported: false

    readonly property bool drawn: loader.item !== null && (root.reported || !root.web)
    // The source holds the row's place until the view has drawn, and shows while the row is near.
    readonly property bool standsIn: root.web && !root.drawn && root.placeholder.length > 0
    readonly property bool waiting: root.standsIn && root.near

    implicitHeight: loader.y + root.contentHeight
    readonly property real contentHeight: {
        if (root.drawn || (loader.item && root.kept <= 0 && !root.standsIn))
            return loader.item.implicitHeight
        if (root.kept > 0)
            return root.kept
        return root.standsIn ? sourceText.implicitHeight : 0
    }
    clip: !root.drawn && (root.kept > 0 || root.standsIn)

    onWidthChanged: root.takeKept()
    onContentKeyChanged: root.takeKept()
    Component.onCompleted: root.takeKept()

    Loader {
        id: loader
        y: root.spacing + root.extraTop
        width: root.width
        asynchronous: root.web
        // A web view starts once the reply's rows are all there, so the web engine's steps never
        // share a turn with a slice of rows; one made stays while the reply grows.
        active: !root.web || (root.near && (!root.blocks.building || loader.item !== null))
        sourceComponent: root.content
        // Shown once it has drawn; until then the source stands in its place.
        opacity: root.drawn || root.placeholder.length === 0 ? 1 : 0
        onItemChanged: root.reported = false
    }

    Text {
        id: sourceText
        objectName: "blockSource"
        y: loader.y
        width: root.width
        visible: root.waiting
        text: root.standsIn ? root.placeholder : ""
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Theme.textTertiary
        font.pixelSize: Theme.fontSize
    }

    // The content says (`reported`) when its height is the one its view drew, not a first guess.
    Connections {
        target: loader.item
        enabled: root.web
        function onImplicitHeightChanged() {
            root.takeReport()
        }
        function onReportedChanged() {
            root.takeReport()
        }
    }

    function takeReport() {
        if (!loader.item.reported)
            return
        root.reported = true
        root.kept = loader.item.implicitHeight
        root.blocks.keepHeight(root.contentKey, root.width, root.kept)
    }

    function takeKept() {
        if (root.web)
            root.kept = root.blocks.keptHeight(root.contentKey, root.width)
    }
}
