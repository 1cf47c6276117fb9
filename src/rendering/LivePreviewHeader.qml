pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantry

// The card's title, close control, tabs and actions.
Item {
    id: root

    required property LivePreviewController controller
    required property color accent
    required property color accentText

    implicitHeight: row.implicitHeight + 16

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        anchors.topMargin: 8
        anchors.bottomMargin: 8
        spacing: 10

        Text {
            textFormat: Text.PlainText
            SymbolGlyph {
                id: play
                name: "play.circle.fill"
            }
            text: play.glyph
            font.family: play.family
            font.pixelSize: 15
            color: root.accentText
        }

        Text {
            textFormat: Text.PlainText
            text: qsTr("App preview")
            color: Theme.textSecondary
            font.pixelSize: 11
            font.weight: Font.Medium
        }

        Item {
            Layout.fillWidth: true
            Layout.minimumWidth: 8
        }

        AbstractButton {
            id: close
            visible: root.controller.isInteractive
            focusPolicy: Qt.NoFocus
            hoverEnabled: true
            ToolTip.visible: close.hovered
            ToolTip.text: qsTr("Stop using the app so the page scrolls again")
            ToolTip.delay: 600
            onClicked: root.controller.stopInteracting()
            leftPadding: 8
            rightPadding: 8
            topPadding: 4
            bottomPadding: 4
            background: Rectangle {
                radius: height / 2
                color: Qt.rgba(root.accent.r, root.accent.g, root.accent.b, 0.25)
            }
            contentItem: Row {
                spacing: 4
                Text {
                    textFormat: Text.PlainText
                    SymbolGlyph {
                        id: xmark
                        name: "xmark.circle.fill"
                    }
                    anchors.verticalCenter: parent.verticalCenter
                    text: xmark.glyph
                    font.family: xmark.family
                    font.pixelSize: 12
                    color: root.accentText
                }
                Text {
                    textFormat: Text.PlainText
                    anchors.verticalCenter: parent.verticalCenter
                    text: qsTr("Close · esc")
                    font.pixelSize: 10
                    font.weight: Font.Medium
                    color: root.accentText
                }
            }
        }

        TabBar {
            id: tabs
            Layout.preferredWidth: 150
            padding: 1
            spacing: 1
            background: Rectangle {
                radius: 6
                color: "transparent"
                border.color: Theme.border
                border.width: 1
            }
            currentIndex: root.controller.tab === LivePreviewController.Code ? 1 : 0
            onCurrentIndexChanged: root.controller.tab = currentIndex === 1 ? LivePreviewController.Code
                                                                             : LivePreviewController.Preview
            SegmentButton {
                text: qsTr("Preview")
                enabled: root.controller.pageRuns
            }
            SegmentButton {
                text: qsTr("Code")
            }
        }

        SymbolButton {
            symbol: "arrow.clockwise"
            visible: root.controller.pageRuns
            help: qsTr("Restart the app")
            onClicked: root.controller.restart()
        }
        SymbolButton {
            symbol: root.controller.copied ? "checkmark" : "doc.on.doc"
            color: root.controller.copied ? "#34c759" : Theme.textSecondary
            help: qsTr("Copy the code")
            onClicked: root.controller.copySource()
        }
        SymbolButton {
            symbol: "square.and.arrow.down"
            help: qsTr("Save as an .html file")
            onClicked: root.controller.saveFile()
        }
        SymbolButton {
            symbol: "arrow.up.left.and.arrow.down.right"
            visible: root.controller.pageRuns
            help: qsTr("Open larger")
            onClicked: root.controller.isExpanded = true
        }
    }
}
