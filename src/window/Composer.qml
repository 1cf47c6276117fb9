pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantry

// The input area under the message list: the view model's error line, then the plus menu, the
// message box, the Cloud button and the Send button in one row, and in Code mode the status line
// when it is switched on. It keeps no state of its own: it binds to the view model and calls it.
Column {
    id: root

    required property ChatViewModel viewModel

    readonly property ComposerPresenter presenter: ComposerPresenter {
        viewModel: root.viewModel
    }

    // The plus menu's "Manage credentials…": the connector settings sheet.
    signal credentialsRequested()
    // A key for the message list: Page Up, Page Down, Home or End in the empty field.
    signal listKeyPressed(int key)

    Text {
        objectName: "composerError"
        visible: root.viewModel.errorMessage !== ""
        width: root.width
        leftPadding: 20
        rightPadding: 20
        topPadding: 8
        text: root.viewModel.errorMessage
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Theme.destructive
        font.pixelSize: Theme.captionFontSize
    }
    RowLayout {
        id: row

        width: root.width
        spacing: 10

        // The plus menu, at the row's left end.
        PlusMenu {
            objectName: "plusMenu"
            Layout.alignment: Qt.AlignBottom
            Layout.leftMargin: 20
            Layout.topMargin: 12
            Layout.bottomMargin: 12
            viewModel: root.viewModel
            onCredentialsRequested: root.credentialsRequested()
        }
        MessageBox {
            id: messageBox

            Layout.fillWidth: true
            Layout.alignment: Qt.AlignBottom
            Layout.topMargin: 12
            Layout.bottomMargin: 12
            viewModel: root.viewModel
            presenter: root.presenter
            onListKeyPressed: key => root.listKeyPressed(key)
        }
        Item {
            id: cloud

            visible: root.presenter.showsCloud
            Layout.alignment: Qt.AlignBottom
            Layout.bottomMargin: 12 + (send.height - height) / 2
            implicitWidth: cloudButton.implicitWidth
            implicitHeight: cloudButton.implicitHeight

            AbstractButton {
                id: cloudButton

                objectName: "cloudButton"
                anchors.fill: parent
                enabled: root.presenter.cloudEnabled
                Accessible.name: "Cloud"
                leftPadding: 12
                rightPadding: 12
                topPadding: 9
                bottomPadding: 9
                onClicked: root.viewModel.sendToCloud()
                contentItem: Row {
                    spacing: 5

                    SymbolIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        symbol: "cloud.fill"
                        size: 13
                        color: cloudButton.enabled ? Theme.textPrimary : Theme.textTertiary
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "Cloud"
                        textFormat: Text.PlainText
                        color: cloudButton.enabled ? Theme.textPrimary : Theme.textTertiary
                        font.pixelSize: Theme.captionFontSize
                        font.weight: Font.Medium
                    }
                }
                background: Rectangle {
                    radius: height / 2
                    color: Theme.surface
                    border.color: Theme.border
                    border.width: 1
                }
            }
            // On the wrapper: a disabled button gets no hover, and its reason matters most then.
            HoverHandler {
                id: cloudHover
            }
            PlainToolTip {
                objectName: "cloudToolTip"
                visible: cloudHover.hovered
                text: root.presenter.cloudToolTip
            }
        }
        AbstractButton {
            id: send

            objectName: "sendButton"
            Layout.alignment: Qt.AlignBottom
            Layout.rightMargin: 20
            Layout.bottomMargin: 12
            enabled: root.viewModel.canSend
            Accessible.name: "Send"
            onClicked: messageBox.send()
            background: null
            contentItem: SymbolIcon {
                objectName: "sendArrow"
                symbol: "arrow.up.circle.fill"
                size: 32
                color: root.viewModel.canSend ? Theme.accent : Theme.surfaceRaised

                Behavior on color {
                    ColorAnimation {
                        duration: 150
                        easing.type: Easing.InOutQuad
                    }
                }
            }
        }
    }
}
