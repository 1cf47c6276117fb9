import QtQuick
import QtQuick.Controls
import Vantry

// The "/" menu that rises above the composer in Code mode: the view model's suggestions as they
// come, stacked below eight rows, else in a list scrolling in a fixed height. Rows are chosen with the pointer;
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
                // As tall as its rows below eight of them, else a fixed height they scroll in: the
                // rows' height never depends on the panel's.
                height: rowsLoader.height + 2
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
                Loader {
                    id: rowsLoader

                    x: 1
                    y: 1
                    clip: true
                    sourceComponent: root.rows.scrolls ? scrolledRows : plainRows
                }
                // A few rows, stacked.
                Component {
                    id: plainRows

                    Column {
                        objectName: "slashColumn"
                        width: panel.width - 2

                        Repeater {
                            objectName: "slashRows"
                            model: root.rows
                            delegate: rowDelegate
                        }
                    }
                }
                // Many rows, in a list that starts at its first row whenever its rows change.
                Component {
                    id: scrolledRows

                    ListView {
                        id: list

                        objectName: "slashList"
                        width: panel.width - 2
                        height: 388
                        boundsBehavior: Flickable.StopAtBounds
                        // Its rows are light enough to be made as they scroll in. Rows made ahead
                        // would be made by incubation, and one under way when typing filters the
                        // rows away is cancelled against rows it no longer has, with a warning.
                        cacheBuffer: 0
                        model: root.rows
                        delegate: rowDelegate
                        ScrollBar.vertical: ScrollBar {
                            objectName: "slashScrollBar"
                            policy: ScrollBar.AlwaysOn
                        }

                        Connections {
                            target: root.rows

                            function onRowsInserted() {
                                list.positionViewAtBeginning()
                            }
                            function onRowsRemoved() {
                                list.positionViewAtBeginning()
                            }
                        }
                    }
                }
                Component {
                    id: rowDelegate

                    SlashMenuRow {
                        id: slashRow

                        width: parent ? parent.width : 0
                        last: slashRow.index === root.rows.count - 1
                        onChosen: root.rows.choose(slashRow.index)
                        onDeleteRequested: root.rows.deleteCommand(slashRow.index)
                    }
                }
            }
        }
    }
}
