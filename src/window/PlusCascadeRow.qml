pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantry

// A row of the "+" menu that opens its own list of choices beside it, on hover or click (the
// model and effort choices). Its children are the list's rows. Hidden rows take no room.
ItemDelegate {
    id: root

    default property alias rows: column.data
    property string symbol: ""
    // A model's slug: its logo is drawn in place of the symbol.
    property string logo: ""
    // A row with nothing to list opens nothing.
    readonly property bool hasRows: column.children.length > 0
    readonly property Popup cascade: Popup {
        parent: root
        x: root.width - Theme.spacingSmall
        y: -Theme.spacingSmall
        padding: Theme.spacingSmall
        // Kept inside the window; a list taller than the room left scrolls.
        margins: Theme.spacingSmall
        background: Rectangle {
            implicitWidth: 240
            color: Theme.surfaceRaised
            border.color: Theme.border
            radius: 8
        }

        Flickable {
            implicitWidth: 240
            implicitHeight: column.implicitHeight
            contentHeight: column.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}

            Column {
                id: column

                width: 240
            }
        }
    }

    height: root.visible ? root.implicitHeight : 0
    implicitWidth: 300
    implicitHeight: 28
    leftPadding: 10
    rightPadding: 10
    Accessible.role: Accessible.MenuItem
    Accessible.name: root.text
    onHoveredChanged: {
        if (root.hovered && root.hasRows)
            root.cascade.open()
    }
    onClicked: {
        if (root.hasRows)
            root.cascade.open()
    }

    contentItem: RowLayout {
        spacing: Theme.spacing

        Item {
            Layout.preferredWidth: 16
            Layout.preferredHeight: 16

            ModelLogo {
                anchors.centerIn: parent
                visible: root.logo !== ""
                model: root.logo
            }
            SymbolIcon {
                anchors.centerIn: parent
                visible: root.logo === ""
                symbol: root.symbol
                size: Theme.fontSize
            }
        }
        Text {
            Layout.fillWidth: true
            text: root.text
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: Theme.textPrimary
            font.pixelSize: Theme.fontSize
        }
        SymbolIcon {
            visible: root.hasRows
            symbol: "chevron.right"
            size: Theme.titleFontSize
            color: Theme.textSecondary
        }
    }
    background: Rectangle {
        radius: 5
        color: root.hovered || root.cascade.opened ? Theme.surface : "transparent"
    }
}
