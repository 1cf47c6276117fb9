pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantry

// The bar over the composer while a terminal app's chat is open: where the chat works, the button
// that moves the Voduzo folder to the chat's own folder when they differ, and where replies go.
Rectangle {
    id: root

    required property ChatViewModel viewModel
    required property CodeBarsPresenter bars
    readonly property color accentText: Theme.adaptive(ThemeState.codeAccentTextDark, ThemeState.codeAccentTextLight)

    implicitHeight: row.implicitHeight + 18
    color: Theme.surface
    // It rises from the composer's edge as it fades in.
    transform: Translate {
        id: rise
    }
    Component.onCompleted: entrance.start()

    ParallelAnimation {
        id: entrance

        NumberAnimation {
            target: root
            property: "opacity"
            from: 0
            to: 1
            duration: 160
        }
        NumberAnimation {
            target: rise
            property: "y"
            from: root.implicitHeight
            to: 0
            duration: 160
            easing.type: Easing.OutCubic
        }
    }
    Rectangle {
        width: parent.width
        height: 1
        color: Theme.border
    }
    RowLayout {
        id: row

        anchors.fill: parent
        anchors.leftMargin: 24
        anchors.rightMargin: 24
        anchors.topMargin: 9
        anchors.bottomMargin: 9
        spacing: 8

        SymbolIcon {
            Layout.preferredWidth: 14
            horizontalAlignment: Text.AlignHCenter
            symbol: "terminal"
            size: 11
            weight: Font.DemiBold
            color: root.accentText
        }
        Label {
            text: "Terminal chat"
            textFormat: Text.PlainText
            color: Theme.textPrimary
            font.pixelSize: Theme.captionFontSize
            font.weight: Font.DemiBold
        }
        Label {
            objectName: "terminalChatLocation"
            Layout.fillWidth: true
            text: root.bars.barLocation
            textFormat: Text.PlainText
            elide: Text.ElideMiddle
            maximumLineCount: 1
            color: Theme.textSecondary
            font.pixelSize: Theme.captionFontSize

            HoverHandler {
                id: locationHover
            }
            PlainToolTip {
                visible: locationHover.hovered && root.bars.barFolderPath !== ""
                text: root.bars.barFolderPath
            }
        }
        Button {
            id: workThere

            objectName: "workThereButton"
            visible: !root.bars.barInPlace
            enabled: !root.viewModel.isLoading
            flat: true
            padding: 2
            text: root.bars.workThereTitle
            font.pixelSize: Theme.captionFontSize
            font.weight: Font.Medium
            onClicked: root.bars.workThere()

            contentItem: Label {
                text: workThere.text
                font: workThere.font
                color: root.accentText
                opacity: workThere.enabled ? 1 : 0.4
            }
            background: null
        }
        Label {
            text: "replies are saved to the terminal's file"
            textFormat: Text.PlainText
            color: Theme.textTertiary
            font.pixelSize: Theme.captionFontSize
            elide: Text.ElideRight
            maximumLineCount: 1
        }
    }
}
