pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantry

// Picks the model that turns the chat into a review page: the whole catalogue, free models first,
// starting at the chat's model. Escape cancels, Return builds.
Rectangle {
    id: root

    required property ChatViewModel viewModel

    readonly property ReviewModelPresenter presenter: ReviewModelPresenter {
        viewModel: root.viewModel
    }

    objectName: "ReviewModelSheet"
    implicitWidth: 460
    implicitHeight: 580
    color: Theme.background
    radius: Theme.radius
    border.color: Theme.border
    focus: true
    Keys.onReturnPressed: root.presenter.build()
    Keys.onEnterPressed: root.presenter.build()
    onVisibleChanged: {
        if (root.visible)
            root.forceActiveFocus()
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 20
        spacing: 14

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 4

            Text {
                text: qsTr("Review this chat")
                textFormat: Text.PlainText
                color: Theme.textPrimary
                font.pixelSize: Theme.titleFontSize
                font.weight: Font.DemiBold
            }
            Text {
                Layout.fillWidth: true
                text: qsTr("A model turns what was made here into an HTML mini-app you can click through and save as a file.")
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.textSecondary
                font.pixelSize: Theme.subheadlineFontSize
            }
        }
        ScrollView {
            id: scroller

            objectName: "reviewModelList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            ScrollBar.vertical.policy: ScrollBar.AlwaysOn
            ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

            Column {
                width: scroller.availableWidth
                spacing: 14

                Repeater {
                    model: root.presenter.sections
                    delegate: Column {
                        id: section

                        required property var modelData

                        width: parent.width
                        spacing: 2

                        Text {
                            objectName: "reviewSection"
                            bottomPadding: 4
                            text: section.modelData.title
                            textFormat: Text.PlainText
                            color: Theme.textTertiary
                            font.pixelSize: Theme.captionFontSize
                            font.weight: Font.DemiBold
                            font.capitalization: Font.AllUppercase
                            font.letterSpacing: 0.6
                        }
                        Repeater {
                            model: section.modelData.models
                            delegate: ReviewModelRow {
                                width: section.width - 12
                                chosen: root.presenter.choice
                                onPicked: slug => root.presenter.pick(slug)
                            }
                        }
                    }
                }
            }
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.spacing

            Item {
                Layout.fillWidth: true
            }
            SheetButton {
                objectName: "cancelReviewButton"
                text: qsTr("Cancel")
                colors: Theme.colors
                onClicked: root.presenter.cancel()
            }
            SheetButton {
                objectName: "buildReviewButton"
                text: qsTr("Build review")
                colors: Theme.colors
                prominent: true
                enabled: root.presenter.choice !== ""
                onClicked: root.presenter.build()
            }
        }
    }
}
