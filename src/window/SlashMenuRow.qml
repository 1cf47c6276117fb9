pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Vantry

// One command of the "/" menu: its symbol, "/" and its word with its short names, and its summary
// in full. A click chooses it; an own command's context menu deletes it.
Item {
    id: root

    required property int index
    required property string name
    required property string aliases
    required property string summary
    required property string icon
    required property bool deletable
    // The last row draws no divider under it.
    property bool last: false

    signal chosen()
    signal deleteRequested()

    implicitHeight: details.height + 18 + divider.height
    Accessible.role: Accessible.Button
    Accessible.name: root.name

    SymbolIcon {
        x: 12
        y: 10
        width: 16
        horizontalAlignment: Text.AlignHCenter
        symbol: root.icon
        size: Theme.fontSize
        color: Theme.colors.codeAccent
    }
    Column {
        id: details

        x: 12 + 16 + 10
        y: 9
        width: root.width - details.x - 12
        spacing: 2

        Row {
            width: details.width
            spacing: 8

            Text {
                id: nameText

                objectName: "slashRowName"
                text: root.name
                textFormat: Text.PlainText
                color: Theme.textPrimary
                font.family: "monospace"
                font.pixelSize: Theme.subheadlineFontSize
                font.weight: Font.Medium
            }
            Text {
                visible: root.aliases !== ""
                width: Math.max(0, details.width - nameText.width - 8)
                anchors.baseline: nameText.baseline
                text: root.aliases
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                color: Theme.textTertiary
                font.family: "monospace"
                font.pixelSize: Theme.captionFontSize
            }
        }
        Text {
            objectName: "slashRowSummary"
            width: details.width
            text: root.summary
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.textSecondary
            font.pixelSize: Theme.captionFontSize
        }
    }
    Rectangle {
        id: divider

        anchors.bottom: parent.bottom
        width: parent.width
        height: root.last ? 0 : 1
        visible: !root.last
        color: Theme.border
    }
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        onClicked: mouse => {
            if (mouse.button === Qt.LeftButton)
                root.chosen()
            else if (root.deletable)
                contextMenu.popup()
        }
    }
    Menu {
        id: contextMenu

        MenuItem {
            objectName: "deleteCommandItem"
            contentItem: Text {
                text: qsTr("Delete %1").arg(root.name)
                textFormat: Text.PlainText
                color: Theme.destructive
                font.pixelSize: Theme.fontSize
            }
            onTriggered: root.deleteRequested()
        }
    }
}
