pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Vantry

// The Voduzo chip over the composer's field while the agent's tools are on: the folder button
// opens the folder panel, and outside Code mode the close button turns Voduzo off. It fades in
// and out.
Rectangle {
    id: root

    required property bool shown
    required property ChatViewModel viewModel
    required property ComposerPresenter presenter

    objectName: "voduzoChip"
    implicitWidth: content.implicitWidth + 16
    implicitHeight: content.implicitHeight + 6
    radius: height / 2
    color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.14)
    opacity: root.shown ? 1 : 0
    visible: opacity > 0

    Behavior on opacity {
        NumberAnimation {
            duration: 160
        }
    }

    VoduzoFolderAction {
        id: folderAction
    }
    Row {
        id: content

        x: 8
        y: 3
        width: Math.min(implicitWidth, root.width - 16)
        spacing: 5

        SymbolIcon {
            anchors.verticalCenter: parent.verticalCenter
            symbol: "wand.and.sparkles"
            size: 10
            weight: Font.DemiBold
            color: Theme.accent
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: "Voduzo"
            textFormat: Text.PlainText
            color: Theme.accent
            font.pixelSize: Theme.captionFontSize
            font.weight: Font.DemiBold
        }
        AbstractButton {
            id: folderButton

            objectName: "voduzoFolderButton"
            anchors.verticalCenter: parent.verticalCenter
            enabled: root.presenter.voduzoButtonsEnabled
            Accessible.name: root.presenter.voduzoFolderToolTip
            background: null
            contentItem: Text {
                objectName: "voduzoFolderLabel"
                text: root.presenter.voduzoFolderLabel
                textFormat: Text.PlainText
                elide: Text.ElideMiddle
                maximumLineCount: 1
                color: Theme.accent
                font.pixelSize: Theme.captionFontSize
            }
            onClicked: folderAction.choose()

            PlainToolTip {
                objectName: "voduzoFolderToolTip"
                visible: folderButton.hovered
                text: root.presenter.voduzoFolderToolTip
            }
        }
        AbstractButton {
            id: closeButton

            objectName: "voduzoCloseButton"
            anchors.verticalCenter: parent.verticalCenter
            visible: root.presenter.showsVoduzoClose
            enabled: root.presenter.voduzoButtonsEnabled
            width: 12
            height: 12
            Accessible.name: "Turn off Voduzo mode"
            background: null
            contentItem: SymbolIcon {
                symbol: "xmark"
                size: 8
                weight: Font.Bold
                color: Theme.accent
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            onClicked: root.viewModel.voduzoChosen = false

            PlainToolTip {
                visible: closeButton.hovered
                text: "Turn off Voduzo mode"
            }
        }
    }
}
