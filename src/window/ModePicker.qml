import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantry

// The toolbar's mode menu: chat and code, photo and video under "Vantry Media". Its label shows
// the current mode, in the Code accent's text colour while that is code.
ToolButton {
    id: root

    required property ModelPickers pickers
    readonly property color labelColor: root.pickers.codeMode ? Theme.colors.codeAccentText : Theme.textPrimary
    // The menu once made; it is made on its first opening, not with the window.
    property PickerMenu menu: null
    readonly property bool menuShown: root.menu !== null && root.menu.visible

    implicitHeight: 28
    leftPadding: Theme.spacing
    rightPadding: Theme.spacing
    Accessible.name: root.pickers.modeTitle
    onClicked: {
        menuLoader.active = true
        root.menu.popup(root, 0, root.height)
    }

    contentItem: RowLayout {
        spacing: 6

        SymbolIcon {
            symbol: root.pickers.modeSymbol
            size: Theme.fontSize
            color: root.labelColor
        }
        Text {
            objectName: "modePickerTitle"
            text: root.pickers.modeTitle
            textFormat: Text.PlainText
            color: root.labelColor
            font.pixelSize: Theme.subheadlineFontSize
            font.weight: Font.DemiBold
        }
        SymbolIcon {
            symbol: "chevron.down"
            size: Theme.caption2FontSize
            color: Theme.textSecondary
        }
    }
    background: Rectangle {
        radius: Theme.spacingSmall
        color: root.hovered || root.menuShown ? Theme.surfaceRaised : "transparent"
    }

    PlainToolTip {
        visible: root.hovered && !root.menuShown
        text: root.pickers.modeHelp
    }

    Loader {
        id: menuLoader

        active: false
        sourceComponent: Component {
            PickerMenu {
                id: menu

                objectName: "modeMenu"
                Component.onCompleted: root.menu = menu

                PickerMenuItem {
                    objectName: "mode-chat"
                    text: root.pickers.titleOf("chat")
                    chosen: root.pickers.mode === "chat"
                    onTriggered: root.pickers.chooseMode("chat")
                }
                PickerMenuItem {
                    objectName: "mode-code"
                    text: root.pickers.titleOf("code")
                    chosen: root.pickers.mode === "code"
                    onTriggered: root.pickers.chooseMode("code")
                }
                PickerMenu {
                    objectName: "mediaMenu"
                    title: "Vantry Media"

                    PickerMenuItem {
                        objectName: "mode-photo"
                        text: root.pickers.titleOf("photo")
                        chosen: root.pickers.mode === "photo"
                        onTriggered: root.pickers.chooseMode("photo")
                    }
                    PickerMenuItem {
                        objectName: "mode-video"
                        text: root.pickers.titleOf("video")
                        chosen: root.pickers.mode === "video"
                        onTriggered: root.pickers.chooseMode("video")
                    }
                }
            }
        }
    }
}
