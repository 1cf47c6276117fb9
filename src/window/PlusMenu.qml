import QtQuick
import QtQuick.Controls
import Vantry

// The composer's round "+" button and its menu: attach photos, the model and its effort, Voduzo
// and its folder, and the credentials of work apps. Groups that do not apply to the mode are left
// out. The credentials item asks the host, which owns the sheets.
Item {
    id: root

    required property ChatViewModel viewModel

    readonly property PlusMenuPresenter presenter: PlusMenuPresenter {
        viewModel: root.viewModel
    }

    // The menu once made; it is made on its first opening, not with the window.
    property Menu popupMenu: null

    // "Manage credentials…" was chosen: the connector settings sheet.
    signal credentialsRequested()

    implicitWidth: 34
    implicitHeight: 38

    AbstractButton {
        id: button

        objectName: "plusButton"
        width: 34
        height: 34
        Accessible.name: qsTr("Photos, model, effort, Voduzo and credentials")
        onClicked: {
            menuLoader.active = true
            root.popupMenu.open()
        }

        contentItem: SymbolIcon {
            symbol: "plus"
            size: Theme.titleFontSize
            weight: Font.DemiBold
            color: Theme.textPrimary
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle {
            radius: width / 2
            color: button.hovered ? Theme.surfaceRaised : Theme.surface
            border.width: 1
            border.color: Theme.border
        }

        PlainToolTip {
            visible: button.hovered && !(root.popupMenu && root.popupMenu.visible)
            text: qsTr("Photos, model, effort, Voduzo and credentials")
        }

        Loader {
            id: menuLoader

            active: false
            sourceComponent: Component {
                Menu {
                    id: menu

                    objectName: "plusMenuPopup"
                    Component.onCompleted: root.popupMenu = menu
                    // It opens upwards from the button, over the list.
                    y: -menu.height - Theme.spacingSmall
                    background: Rectangle {
                        implicitWidth: 300
                        color: Theme.surfaceRaised
                        border.color: Theme.border
                        radius: 8
                    }
                    onAboutToHide: {
                        modelRow.cascade.close()
                        effortRow.cascade.close()
                    }

                    PlusMenuItem {
                        objectName: "attachItem"
                        symbol: "photo.on.rectangle"
                        text: root.presenter.attachTitle
                        enabled: root.presenter.attachEnabled
                        onTriggered: root.presenter.choosePhotos()
                    }
                    MenuSeparator {
                        visible: root.presenter.modelShown
                        height: visible ? implicitHeight : 0
                    }
                    PlusCascadeRow {
                        id: modelRow

                        objectName: "modelRow"
                        visible: root.presenter.modelShown
                        logo: root.presenter.modelSlug
                        text: root.presenter.modelTitle

                        Repeater {
                            model: ModelMenuModel {}
                            delegate: PlusCascadeItem {
                                id: modelItem

                                required property bool isHeading
                                required property string title
                                required property string slug

                                objectName: modelItem.isHeading ? "heading:" + modelItem.title : "model:" + modelItem.slug
                                text: modelItem.title
                                heading: modelItem.isHeading
                                logo: modelItem.slug
                                current: !modelItem.isHeading && modelItem.slug === root.presenter.modelSlug
                                // Closed first: choosing rebuilds the rows, this one with them.
                                onClicked: {
                                    const slug = modelItem.slug
                                    menu.close()
                                    root.presenter.chooseModel(slug)
                                }
                            }
                        }
                    }
                    PlusCascadeRow {
                        id: effortRow

                        objectName: "effortRow"
                        visible: root.presenter.effortShown
                        symbol: "gauge.with.dots.needle.50percent"
                        text: root.presenter.effortTitle

                        Repeater {
                            model: root.presenter.efforts
                            delegate: PlusCascadeItem {
                                id: effortItem

                                // A map with the effort's title, raw value and whether it is the current one.
                                required property var modelData

                                objectName: "effort:" + effortItem.modelData.effort
                                text: effortItem.modelData.title
                                current: effortItem.modelData.current
                                // Closed first: choosing rebuilds the rows, this one with them.
                                onClicked: {
                                    const effort = effortItem.modelData.effort
                                    menu.close()
                                    root.presenter.chooseEffort(effort)
                                }
                            }
                        }
                    }
                    MenuSeparator {
                        visible: root.presenter.voduzoShown
                        height: visible ? implicitHeight : 0
                    }
                    PlusMenuItem {
                        objectName: "voduzoToggle"
                        visible: root.presenter.voduzoShown
                        symbol: "wand.and.sparkles"
                        text: qsTr("Voduzo mode")
                        toggle: true
                        on: root.presenter.voduzoOn
                        enabled: root.presenter.voduzoEnabled
                        onTriggered: root.presenter.setVoduzo(!root.presenter.voduzoOn)
                    }
                    PlusMenuItem {
                        objectName: "folderItem"
                        visible: root.presenter.voduzoShown
                        symbol: "folder"
                        text: root.presenter.folderTitle
                        enabled: root.presenter.folderEnabled
                        onTriggered: folderAction.choose()
                    }
                    MenuSeparator {}
                    PlusMenuItem {
                        objectName: "credentialsItem"
                        symbol: "key"
                        text: qsTr("Manage credentials…")
                        onTriggered: root.credentialsRequested()
                    }
                }
            }
        }
    }

    // The same folder panel as the Voduzo chip's.
    VoduzoFolderAction {
        id: folderAction
    }
}
