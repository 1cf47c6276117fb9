pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Vantry

// The "/" menu that rises above the composer in Code mode: the view model's suggestions as they
// come, plain below eight rows, else scrolling in a fixed height. Rows are chosen with the pointer;
// the composer keeps the keyboard.
Item {
    id: root

    required property ChatViewModel viewModel

    readonly property SlashMenuModel rows: SlashMenuModel {
        viewModel: root.viewModel
    }
    readonly property bool shown: root.rows.count > 0

    implicitHeight: panel.height + 8
    visible: opacity > 0
    opacity: root.shown ? 1 : 0

    Behavior on opacity {
        NumberAnimation {
            duration: 160
            easing.type: Easing.InOutQuad
        }
    }

    Rectangle {
        id: panel

        objectName: "slashPanel"
        x: 20
        width: Math.min(460, root.width - 40)
        height: root.rows.scrolls ? 390 : list.contentHeight + 2
        color: Theme.surface
        radius: 10
        border.width: 1
        border.color: Qt.rgba(Theme.colors.codeAccent.r, Theme.colors.codeAccent.g, Theme.colors.codeAccent.b, 0.45)
        // It rises into place from below and sinks back as it fades.
        transform: Translate {
            y: root.shown ? 0 : 12

            Behavior on y {
                NumberAnimation {
                    duration: 160
                    easing.type: Easing.InOutQuad
                }
            }
        }

        ListView {
            id: list

            objectName: "slashList"
            anchors.fill: parent
            anchors.margins: 1
            clip: true
            interactive: root.rows.scrolls
            boundsBehavior: Flickable.StopAtBounds
            model: root.rows
            ScrollBar.vertical: ScrollBar {
                objectName: "slashScrollBar"
                policy: root.rows.scrolls ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
            }
            delegate: SlashMenuRow {
                id: slashRow

                width: list.width
                last: slashRow.index === root.rows.count - 1
                onChosen: root.rows.choose(slashRow.index)
                onDeleteRequested: root.rows.deleteCommand(slashRow.index)
            }
        }
    }
}
