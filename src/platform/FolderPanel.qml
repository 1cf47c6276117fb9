pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qt.labs.folderlistmodel
import Vantry

// The folder panel drawn in the window when the desktop offers none of its own. It opens on
// `folder` with nothing chosen; the confirm button answers the row the user picked, or else the
// folder shown, so any folder can be chosen from inside it, whether it holds folders or not.
// Double-clicking a row goes into it; going anywhere drops the pick.
Popup {
    id: root

    // The folder shown.
    required property url folder
    required property string title
    required property string acceptLabel
    // The row the user picked, by its address; empty while none is.
    property url picked: ""
    property bool answered: false

    signal chosen(url folder)
    signal cancelled()

    objectName: "folderPanel"
    anchors.centerIn: parent
    width: Math.min(560, root.parent ? root.parent.width - 2 * Theme.spacingLarge : 560)
    height: Math.min(460, root.parent ? root.parent.height - 2 * Theme.spacingLarge : 460)
    modal: true
    focus: true
    padding: Theme.spacingLarge
    onFolderChanged: root.picked = ""
    onClosed: {
        if (!root.answered)
            root.cancelled()
    }

    background: Rectangle {
        color: Theme.surface
        border.color: Theme.border
        radius: Theme.radius
    }
    Overlay.modal: Rectangle {
        color: Qt.rgba(0, 0, 0, Theme.dark ? 0.6 : 0.25)
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: Theme.spacing

        Label {
            objectName: "folderPanelTitle"
            Layout.fillWidth: true
            visible: root.title.length > 0
            text: root.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.textPrimary
            font.pixelSize: Theme.fontSize
            font.weight: Font.DemiBold
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.spacing

            SheetButton {
                objectName: "folderPanelUp"
                colors: Theme.colors
                text: "Up"
                enabled: String(folders.parentFolder).length > 0
                Accessible.description: "Show the enclosing folder"
                onClicked: root.folder = folders.parentFolder
            }
            Label {
                objectName: "folderPanelPath"
                Layout.fillWidth: true
                text: decodeURIComponent(String(root.folder).replace(/^file:\/\//, ""))
                textFormat: Text.PlainText
                elide: Text.ElideLeft
                color: Theme.textSecondary
                font.pixelSize: Theme.fontSize
            }
        }
        Rectangle {
            Layout.fillWidth: true
            Layout.fillHeight: true
            color: Theme.background
            border.color: Theme.border
            radius: 6

            ListView {
                id: list

                objectName: "folderPanelList"
                anchors.fill: parent
                anchors.margins: 1
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar {}
                model: FolderListModel {
                    id: folders

                    folder: root.folder
                    showFiles: false
                    showDirsFirst: true
                    sortCaseSensitive: false
                }
                delegate: ItemDelegate {
                    id: row

                    required property string fileName
                    required property url fileUrl

                    objectName: "folderPanelRow"
                    width: ListView.view.width
                    height: 28
                    highlighted: String(row.fileUrl) === String(root.picked)
                    // The row is picked by its own address, wherever the list has scrolled.
                    onClicked: root.picked = row.fileUrl
                    onDoubleClicked: root.folder = row.fileUrl
                    Accessible.name: row.fileName

                    contentItem: RowLayout {
                        spacing: Theme.spacing

                        SymbolIcon {
                            symbol: "folder"
                            color: row.highlighted ? "white" : Theme.textSecondary
                        }
                        Label {
                            Layout.fillWidth: true
                            text: row.fileName
                            textFormat: Text.PlainText
                            elide: Text.ElideMiddle
                            color: row.highlighted ? "white" : Theme.textPrimary
                            font.pixelSize: Theme.fontSize
                        }
                    }
                    background: Rectangle {
                        color: row.highlighted ? Theme.accent : (row.hovered ? Theme.surfaceRaised : "transparent")
                    }
                }
            }
            Label {
                objectName: "folderPanelEmpty"
                anchors.centerIn: parent
                visible: folders.status === FolderListModel.Ready && folders.count === 0
                text: "No folders inside"
                textFormat: Text.PlainText
                color: Theme.textTertiary
                font.pixelSize: Theme.fontSize
            }
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.spacing

            Item {
                Layout.fillWidth: true
            }
            SheetButton {
                objectName: "folderPanelCancel"
                colors: Theme.colors
                text: "Cancel"
                onClicked: root.close()
            }
            SheetButton {
                objectName: "folderPanelAccept"
                colors: Theme.colors
                prominent: true
                text: root.acceptLabel.length > 0 ? root.acceptLabel : "Choose"
                onClicked: root.answerChosen()
            }
        }
    }

    function answerChosen() {
        root.answered = true
        root.chosen(String(root.picked).length > 0 ? root.picked : root.folder)
        root.close()
    }
}
