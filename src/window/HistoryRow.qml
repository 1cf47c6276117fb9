pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantry

// One row of the history column: the title on one line, and below it the date, after the folder
// for a terminal app's chat. A click chooses the row; its context menu deletes it, at once for a
// stored conversation, after a confirmation for a terminal chat ("Delete…").
ItemDelegate {
    id: root

    required property string chatId
    required property string title
    required property bool isTerminal
    required property string dateText
    required property string folder
    required property string help
    property bool selected: false

    signal chosen(string chatId)
    signal deleteRequested(string chatId, bool isTerminal)

    objectName: "historyRow-" + root.chatId
    width: ListView.view ? ListView.view.width : implicitWidth
    topPadding: 3 + Theme.spacingSmall
    bottomPadding: 3 + Theme.spacingSmall
    leftPadding: Theme.spacing
    rightPadding: Theme.spacing
    highlighted: root.selected
    Accessible.name: root.title
    onClicked: root.chosen(root.chatId)

    contentItem: ColumnLayout {
        spacing: 3

        PlainLine {
            objectName: "historyTitle"
            Layout.fillWidth: true
            line: root.title
            color: Theme.textPrimary
            font.pixelSize: Theme.subheadlineFontSize
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 4

            SymbolIcon {
                visible: root.isTerminal
                symbol: "terminal"
                size: 9
                weight: Font.DemiBold
                color: Theme.textTertiary
            }
            Text {
                visible: root.isTerminal
                Layout.maximumWidth: implicitWidth
                Layout.fillWidth: true
                text: root.folder
                textFormat: Text.PlainText
                elide: Text.ElideMiddle
                maximumLineCount: 1
                color: Theme.textTertiary
                font.pixelSize: Theme.caption2FontSize
            }
            Text {
                visible: root.isTerminal
                text: "·"
                textFormat: Text.PlainText
                color: Theme.textTertiary
                font.pixelSize: Theme.caption2FontSize
            }
            Text {
                Layout.fillWidth: true
                text: root.dateText
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                color: Theme.textTertiary
                font.pixelSize: Theme.caption2FontSize
            }
        }
    }
    background: Rectangle {
        radius: Theme.spacingSmall
        color: root.selected ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, Theme.dark ? 0.45 : 0.25)
             : root.hovered ? Theme.surfaceRaised : "transparent"
    }

    PlainToolTip {
        visible: root.isTerminal && root.hovered && !menu.visible
        text: root.help
    }

    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: menu.popup()
    }

    PickerMenu {
        id: menu

        PickerMenuItem {
            objectName: "deleteRow"
            text: root.isTerminal ? "Delete…" : "Delete"
            destructive: true
            checkColumn: false
            onTriggered: root.deleteRequested(root.chatId, root.isTerminal)
        }
    }
}
