pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantry

// Asks how long the pending video should be: the length as typed with quick picks, the plan for it
// or why it is refused, then Make video or Cancel. Drawn in the appearance setting's own palette.
Rectangle {
    id: root

    required property ChatViewModel viewModel
    required property string prompt

    readonly property VideoLengthPresenter presenter: VideoLengthPresenter {
        viewModel: root.viewModel
    }
    readonly property ThemeColors colors: ThemeColors {
        dark: ThemeState.dark
    }

    objectName: "VideoLengthSheet"
    implicitWidth: 440
    implicitHeight: content.implicitHeight + 48
    color: root.colors.background
    radius: Theme.radius
    border.color: root.colors.border
    // The field takes the keyboard each time the sheet comes on screen, the first time too when
    // the sheet is made already open.
    onVisibleChanged: root.takeKeyboard()
    Component.onCompleted: root.takeKeyboard()

    ColumnLayout {
        id: content

        anchors.fill: parent
        anchors.margins: 24
        spacing: 14

        Text {
            text: qsTr("How long should the video be?")
            textFormat: Text.PlainText
            color: root.colors.textPrimary
            font.pixelSize: Theme.fontSize
            font.weight: Font.DemiBold
        }
        Text {
            objectName: "videoPrompt"
            Layout.fillWidth: true
            text: root.presenter.quoted(root.prompt)
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            color: root.colors.textSecondary
            font.pixelSize: Theme.captionFontSize
        }
        RowLayout {
            spacing: 10

            TextField {
                id: lengthField

                objectName: "lengthField"
                Layout.preferredWidth: 80
                text: root.presenter.text
                placeholderText: "8"
                color: root.colors.textPrimary
                placeholderTextColor: root.colors.textTertiary
                font.pixelSize: Theme.titleFontSize
                background: Rectangle {
                    radius: 5
                    color: root.colors.surface
                    border.width: lengthField.activeFocus ? 2 : 1
                    border.color: lengthField.activeFocus ? root.colors.accent : root.colors.border
                }
                onTextEdited: root.presenter.text = lengthField.text
                onAccepted: root.presenter.submit()
            }
            Text {
                text: qsTr("seconds, 1 to %1").arg(root.presenter.longest)
                textFormat: Text.PlainText
                color: root.colors.textSecondary
                font.pixelSize: Theme.subheadlineFontSize
            }
        }
        Row {
            spacing: 6

            Repeater {
                model: root.presenter.quickPicks
                delegate: VideoQuickPick {
                    colors: root.colors
                    picked: root.presenter.pickedSeconds
                    onPressed: seconds => root.presenter.pick(seconds)
                }
            }
        }
        Text {
            objectName: "planSummary"
            visible: root.presenter.accepted
            text: root.presenter.summary
            textFormat: Text.PlainText
            color: root.colors.textTertiary
            font.pixelSize: Theme.captionFontSize
        }
        Text {
            objectName: "lengthRefusal"
            Layout.fillWidth: true
            visible: !root.presenter.accepted
            text: root.presenter.refusal
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: root.colors.caution
            font.pixelSize: Theme.captionFontSize
        }
        RowLayout {
            Layout.fillWidth: true

            Button {
                id: cancelButton

                objectName: "cancelVideoButton"
                flat: true
                contentItem: Text {
                    text: qsTr("Cancel")
                    textFormat: Text.PlainText
                    color: root.colors.textSecondary
                    font.pixelSize: Theme.fontSize
                }
                onClicked: root.presenter.cancel()
            }
            Item {
                Layout.fillWidth: true
            }
            SheetButton {
                objectName: "makeVideoButton"
                text: qsTr("Make video")
                colors: root.colors
                prominent: true
                enabled: root.presenter.accepted
                onClicked: root.presenter.submit()
            }
        }
    }

    function takeKeyboard() {
        if (root.visible)
            lengthField.forceActiveFocus()
    }
}
