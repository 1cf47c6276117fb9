pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantry

// The recent conversations, the application's and the terminal app's, newest first and numbered
// as "/resume <number>" takes them. Choosing a row opens it; Cancel closes the sheet.
Pane {
    id: root

    required property ChatViewModel viewModel
    // The rows, read each time the sheet is asked for and kept while it stays open.
    property var recent: []

    signal done()

    objectName: "ResumeSheet"
    implicitWidth: 520
    implicitHeight: 560
    padding: 20
    background: Rectangle {
        color: Theme.background
        border.color: Theme.border
        radius: Theme.radius
    }
    Component.onCompleted: root.load()

    Connections {
        target: root.viewModel

        function onResumePickerPendingChanged() {
            root.load()
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 14

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 4

            Label {
                text: "Recent conversations"
                textFormat: Text.PlainText
                color: Theme.textPrimary
                font.pixelSize: Theme.titleFontSize
                font.weight: Font.DemiBold
            }
            Label {
                Layout.fillWidth: true
                text: "Terminal chats carry on where the terminal left off, and what you add here goes back to it."
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.textSecondary
                font.pixelSize: Theme.subheadlineFontSize
            }
        }
        ScrollView {
            id: scroller

            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: availableWidth
            ScrollBar.vertical.policy: ScrollBar.AlwaysOn

            ColumnLayout {
                width: scroller.availableWidth
                spacing: 2

                Repeater {
                    model: root.recent

                    delegate: SheetRowButton {
                        id: row

                        required property var modelData
                        required property int index
                        readonly property string chatId: row.modelData.id
                        readonly property bool terminal: row.modelData.isTerminal

                        objectName: "resumeRow"
                        Layout.fillWidth: true
                        text: row.modelData.title
                        current: row.chatId === root.viewModel.currentConversation
                        onClicked: root.viewModel.resumeChat(row.chatId)

                        contentItem: RowLayout {
                            spacing: 10

                            Label {
                                objectName: "rowNumber"
                                Layout.preferredWidth: 22
                                Layout.alignment: Qt.AlignTop
                                horizontalAlignment: Text.AlignRight
                                text: row.index + 1
                                textFormat: Text.PlainText
                                color: Theme.adaptive(ThemeState.codeAccentTextDark, ThemeState.codeAccentTextLight)
                                font.family: "DejaVu Sans Mono"
                                font.pixelSize: Theme.subheadlineFontSize
                            }
                            ColumnLayout {
                                Layout.fillWidth: true
                                Layout.alignment: Qt.AlignTop
                                spacing: 2

                                PlainLine {
                                    Layout.fillWidth: true
                                    line: row.text
                                    color: Theme.textPrimary
                                    font.pixelSize: Theme.subheadlineFontSize
                                }
                                RowLayout {
                                    Layout.fillWidth: true
                                    spacing: 4

                                    SymbolIcon {
                                        objectName: "terminalSymbol"
                                        visible: row.terminal
                                        symbol: "terminal"
                                        size: Theme.captionFontSize
                                        color: Theme.textTertiary
                                    }
                                    Label {
                                        objectName: "rowDetail"
                                        // Its own width while there is room, less (cut in the
                                        // middle) when there is not.
                                        Layout.preferredWidth: implicitWidth
                                        Layout.minimumWidth: 0
                                        text: row.modelData.detail
                                        textFormat: Text.PlainText
                                        elide: Text.ElideMiddle
                                        maximumLineCount: 1
                                        color: Theme.textTertiary
                                        font.pixelSize: Theme.captionFontSize
                                    }
                                    Label {
                                        text: "\u00B7"
                                        textFormat: Text.PlainText
                                        color: Theme.textTertiary
                                        font.pixelSize: Theme.captionFontSize
                                    }
                                    Label {
                                        text: row.modelData.when
                                        textFormat: Text.PlainText
                                        color: Theme.textTertiary
                                        font.pixelSize: Theme.captionFontSize
                                    }
                                    Item {
                                        Layout.fillWidth: true
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
        RowLayout {
            Layout.fillWidth: true

            Label {
                Layout.fillWidth: true
                text: "/resume <number> opens one straight away"
                textFormat: Text.PlainText
                color: Theme.textTertiary
                font.pixelSize: Theme.captionFontSize
            }
            Button {
                objectName: "cancelButton"
                text: "Cancel"
                onClicked: root.done()
            }
        }
    }

    function load() {
        if (root.viewModel.resumePickerPending)
            root.recent = root.viewModel.recentChatRows(15)
    }
}
