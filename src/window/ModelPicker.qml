import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantry

// The toolbar's model menu for the current mode: text models by section in chat and code, the
// image models in photo, the video models in video; a check mark beside the selected one.
ToolButton {
    id: root

    required property ModelPickers pickers
    readonly property bool textMenu: root.pickers.modelMenu === ModelPickers.Text
    readonly property string label: root.textMenu ? root.pickers.selectedModelName
        : root.pickers.modelMenu === ModelPickers.Image ? root.pickers.imageModels[root.pickers.selectedImageModel]
        : root.pickers.videoModels[root.pickers.selectedVideoModel]

    implicitHeight: 28
    leftPadding: Theme.spacing
    rightPadding: Theme.spacing
    Accessible.name: root.label
    onClicked: {
        const menu = root.textMenu ? textMenuLoader
            : root.pickers.modelMenu === ModelPickers.Image ? imageMenuLoader : videoMenuLoader
        // Each menu is made on its first opening, not with the window.
        menu.active = true
        menu.item.popup(root, 0, root.height)
    }

    contentItem: RowLayout {
        spacing: 6

        ModelLogo {
            visible: root.textMenu
            model: root.pickers.selectedModel
        }
        Text {
            objectName: "modelPickerTitle"
            Layout.maximumWidth: 220
            text: root.label
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: Theme.textPrimary
            font.pixelSize: Theme.subheadlineFontSize
            font.weight: Font.Medium
        }
        SymbolIcon {
            symbol: "chevron.down"
            size: Theme.caption2FontSize
            color: Theme.textSecondary
        }
    }
    background: Rectangle {
        radius: Theme.spacingSmall
        color: root.hovered ? Theme.surfaceRaised : "transparent"
    }

    Loader {
        id: textMenuLoader

        active: false
        sourceComponent: Component {
            PickerMenu {
                id: menu

                objectName: "textModelMenu"
                menuWidth: 250

                Instantiator {
                    model: root.pickers.textModels
                    delegate: PickerMenuItem {
                        required property bool isHeading
                        required property string title
                        required property string slug

                        objectName: isHeading ? "heading-" + title : "model-" + slug
                        text: title
                        heading: isHeading
                        logo: slug
                        chosen: !isHeading && slug === root.pickers.selectedModel
                        onTriggered: root.pickers.chooseModel(slug)
                    }
                    onObjectAdded: (index, object) => menu.insertItem(index, object)
                    onObjectRemoved: (index, object) => menu.removeItem(object)
                }
            }
        }
    }
    Loader {
        id: imageMenuLoader

        active: false
        sourceComponent: Component {
            PickerMenu {
                id: menu

                objectName: "imageModelMenu"

                Instantiator {
                    model: root.pickers.imageModels
                    delegate: PickerMenuItem {
                        required property int index
                        required property string modelData

                        objectName: "imageModel-" + index
                        text: modelData
                        chosen: index === root.pickers.selectedImageModel
                        onTriggered: root.pickers.chooseImageModel(index)
                    }
                    onObjectAdded: (index, object) => menu.insertItem(index, object)
                    onObjectRemoved: (index, object) => menu.removeItem(object)
                }
            }
        }
    }
    Loader {
        id: videoMenuLoader

        active: false
        sourceComponent: Component {
            PickerMenu {
                id: menu

                objectName: "videoModelMenu"

                Instantiator {
                    model: root.pickers.videoModels
                    delegate: PickerMenuItem {
                        required property int index
                        required property string modelData

                        objectName: "videoModel-" + index
                        text: modelData
                        chosen: index === root.pickers.selectedVideoModel
                        onTriggered: root.pickers.chooseVideoModel(index)
                    }
                    onObjectAdded: (index, object) => menu.insertItem(index, object)
                    onObjectRemoved: (index, object) => menu.removeItem(object)
                }
            }
        }
    }
}
