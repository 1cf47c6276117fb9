pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantry

// The Code-mode model chooser: every model by class with its short names. The model in use is
// marked; choosing a row or Done closes the sheet.
Pane {
    id: root

    required property ChatViewModel viewModel

    signal done()

    objectName: "CodeModelSheet"
    implicitWidth: 460
    implicitHeight: 580
    padding: 20
    background: Rectangle {
        color: Theme.background
        border.color: Theme.border
        radius: Theme.radius
    }

    CodeModelChoices {
        id: choices

        viewModel: root.viewModel
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 14

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 4

            Label {
                text: "Choose a model"
                textFormat: Text.PlainText
                color: Theme.textPrimary
                font.pixelSize: Theme.titleFontSize
                font.weight: Font.DemiBold
            }
            Label {
                Layout.fillWidth: true
                text: "The short names work after /model too, for example /model opus."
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
                spacing: 14

                Repeater {
                    model: choices.sections

                    delegate: ColumnLayout {
                        id: section

                        required property var modelData

                        objectName: "modelSection"
                        Layout.fillWidth: true
                        spacing: 2

                        Label {
                            objectName: "sectionHeader"
                            bottomPadding: 4
                            text: section.modelData.header
                            textFormat: Text.PlainText
                            color: Theme.textTertiary
                            font.pixelSize: Theme.captionFontSize
                            font.weight: Font.DemiBold
                            font.capitalization: Font.AllUppercase
                            font.letterSpacing: 0.6
                        }
                        Repeater {
                            model: section.modelData.models

                            delegate: SheetRowButton {
                                id: row

                                required property var modelData
                                readonly property string slug: row.modelData.slug
                                readonly property bool selected: row.slug === choices.selected

                                objectName: "modelRow"
                                Layout.fillWidth: true
                                text: row.modelData.name
                                current: row.selected
                                onClicked: root.viewModel.pickModelNamed(row.slug)

                                contentItem: RowLayout {
                                    spacing: 10

                                    ModelLogo {
                                        model: row.slug
                                    }
                                    Label {
                                        text: row.text
                                        textFormat: Text.PlainText
                                        color: Theme.textPrimary
                                        font.pixelSize: Theme.subheadlineFontSize
                                    }
                                    Label {
                                        objectName: "shortNames"
                                        Layout.fillWidth: true
                                        text: row.modelData.aliases
                                        textFormat: Text.PlainText
                                        elide: Text.ElideRight
                                        maximumLineCount: 1
                                        color: Theme.textTertiary
                                        font.family: "DejaVu Sans Mono"
                                        font.pixelSize: Theme.captionFontSize
                                    }
                                    SymbolIcon {
                                        objectName: "checkmark"
                                        visible: row.selected
                                        symbol: "checkmark"
                                        size: 11
                                        weight: Font.Bold
                                        color: Theme.accent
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

            Item {
                Layout.fillWidth: true
            }
            Button {
                objectName: "doneButton"
                text: "Done"
                onClicked: root.done()
            }
        }
    }
}
