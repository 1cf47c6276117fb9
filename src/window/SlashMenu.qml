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

    implicitHeight: panelLoader.height + 8
    visible: opacity > 0
    opacity: root.shown ? 1 : 0

    Behavior on opacity {
        NumberAnimation {
            duration: 160
            easing.type: Easing.InOutQuad
        }
    }

    // Made when it first rises, not with the window; kept for the fade after.
    Loader {
        id: panelLoader

        active: root.shown || item !== null
        sourceComponent: Component {
            Rectangle {
                id: panel

                // Made below its place, so that it rises the first time too.
                property bool risen: false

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
                    y: root.shown && panel.risen ? 0 : 12

                    Behavior on y {
                        NumberAnimation {
                            duration: 160
                            easing.type: Easing.InOutQuad
                        }
                    }
                }

                Timer {
                    interval: 0
                    running: true
                    onTriggered: panel.risen = true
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
    }
}
