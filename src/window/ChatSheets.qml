import QtQuick
import QtQuick.Controls
import Vantry

// The window's seven sheets, each open while its flag holds; closing one clears its flag. The
// approval sheet closes only through its decision. A sheet's content is made when it first opens,
// not with the window, and kept after; it is made by its address, so that its views load then too.
Item {
    id: root

    required property ChatWindowState windowState
    // The settings sheet's models, from whoever shows the window; without them the sheet is
    // its bare frame.
    property OwnKeyRowsModel settingsKeys: null
    property SettingsViewModel settingsModel: null

    // Sign out was pressed in the settings sheet.
    signal signOutRequested()

    Sheet {
        objectName: "settingsSheet"
        shown: root.windowState.showSettings
        onDismissed: root.windowState.showSettings = false

        // Made for each showing: the models it reads are made for it and go after it. Made by its
        // address, so that its views load when the settings first open, not with the window.
        Loader {
            id: settingsContent

            readonly property bool shown: root.windowState.showSettings
            readonly property OwnKeyRowsModel keys: root.settingsKeys
            readonly property SettingsViewModel settings: root.settingsModel
            // The full view rather than its bare frame.
            property bool full: false

            objectName: "settingsContent"
            onShownChanged: settingsContent.follow()
            onKeysChanged: settingsContent.follow()
            onSettingsChanged: settingsContent.follow()
            Component.onCompleted: settingsContent.follow()

            function follow() {
                settingsContent.full = settingsContent.shown && settingsContent.keys !== null
                                       && settingsContent.settings !== null
                if (!settingsContent.shown)
                    settingsContent.source = ""
                else if (settingsContent.full)
                    settingsContent.setSource(Qt.resolvedUrl("SettingsView.qml"), {
                        keys: settingsContent.keys,
                        settings: settingsContent.settings,
                        voduzoEnabled: root.windowState.voduzoEnabled,
                        voduzoAvailable: root.windowState.voduzoAvailable,
                        voduzoRequired: root.windowState.voduzoRequired,
                        currentModel: root.windowState.currentModel
                    })
                else
                    settingsContent.setSource(Qt.resolvedUrl("SheetPlaceholder.qml"),
                                              {objectName: "SettingsView", title: "Settings"})
            }
        }
        Binding {
            when: settingsContent.full && settingsContent.item !== null
            target: settingsContent.item
            property: "voduzoEnabled"
            value: root.windowState.voduzoEnabled
        }
        Binding {
            when: settingsContent.full && settingsContent.item !== null
            target: settingsContent.item
            property: "voduzoAvailable"
            value: root.windowState.voduzoAvailable
        }
        Binding {
            when: settingsContent.full && settingsContent.item !== null
            target: settingsContent.item
            property: "voduzoRequired"
            value: root.windowState.voduzoRequired
        }
        Binding {
            when: settingsContent.full && settingsContent.item !== null
            target: settingsContent.item
            property: "currentModel"
            value: root.windowState.currentModel
        }
        Connections {
            target: settingsContent.item
            ignoreUnknownSignals: true

            function onVoduzoToggled(on: bool) {
                root.windowState.voduzoEnabled = on
            }
            function onSignOutRequested() {
                root.signOutRequested()
            }
            function onConnectorsRequested() {
                root.windowState.showConnectors = true
            }
            function onDone() {
                root.windowState.showSettings = false
            }
        }
    }
    Sheet {
        id: connectorsSheet

        objectName: "connectorsSheet"
        shown: root.windowState.showConnectors
        onDismissed: root.windowState.showConnectors = false

        // Made for each showing with a model of its own: its failures and running requests start
        // empty. Made by its address, so that its views load when it first opens.
        Loader {
            id: connectorsContent

            readonly property bool shown: root.windowState.showConnectors
            property ConnectorSettingsModel model: null

            onShownChanged: connectorsContent.follow()
            Component.onCompleted: connectorsContent.follow()

            function follow() {
                if (connectorsContent.shown && connectorsContent.model === null) {
                    connectorsContent.model = connectorsModel.createObject(connectorsContent)
                    connectorsContent.setSource(Qt.resolvedUrl("ConnectorSettingsView.qml"),
                                                {model: connectorsContent.model})
                } else if (!connectorsContent.shown && connectorsContent.model !== null) {
                    connectorsContent.source = ""
                    connectorsContent.model.destroy()
                    connectorsContent.model = null
                }
            }
        }
        Component {
            id: connectorsModel

            ConnectorSettingsModel {}
        }
        Connections {
            target: connectorsContent.item
            ignoreUnknownSignals: true

            function onDone() {
                connectorsSheet.close()
            }
        }
    }
    Sheet {
        id: videoSheet

        objectName: "videoSheet"
        shown: root.windowState.videoSheetOpen
        onDismissed: root.windowState.videoSheetOpen = false

        SheetContentLoader {
            id: videoContent

            address: Qt.resolvedUrl("VideoLengthSheet.qml")
            wanted: root.windowState.videoSheetOpen
            properties: ({viewModel: root.windowState.viewModel, prompt: root.windowState.pendingVideoPrompt})
        }
        Binding {
            when: videoContent.item !== null
            target: videoContent.item
            property: "prompt"
            value: root.windowState.pendingVideoPrompt
        }
    }
    Sheet {
        id: reviewSheet

        objectName: "reviewSheet"
        shown: root.windowState.reviewSheetOpen
        onDismissed: root.windowState.reviewSheetOpen = false

        SheetContentLoader {
            address: Qt.resolvedUrl("ReviewModelSheet.qml")
            wanted: root.windowState.reviewSheetOpen
            properties: ({viewModel: root.windowState.viewModel})
        }
    }
    Sheet {
        id: codeModelSheet

        objectName: "codeModelSheet"
        shown: root.windowState.codeModelSheetOpen
        onDismissed: root.windowState.codeModelSheetOpen = false

        SheetContentLoader {
            id: codeModelContent

            address: Qt.resolvedUrl("CodeModelSheet.qml")
            wanted: root.windowState.codeModelSheetOpen
            properties: ({viewModel: root.windowState.viewModel})
        }
        Connections {
            target: codeModelContent.item
            ignoreUnknownSignals: true

            function onDone() {
                codeModelSheet.close()
            }
        }
    }
    Sheet {
        id: resumeSheet

        objectName: "resumeSheet"
        shown: root.windowState.resumeSheetOpen
        onDismissed: root.windowState.resumeSheetOpen = false

        SheetContentLoader {
            id: resumeContent

            address: Qt.resolvedUrl("ResumeSheet.qml")
            wanted: root.windowState.resumeSheetOpen
            properties: ({viewModel: root.windowState.viewModel})
        }
        Connections {
            target: resumeContent.item
            ignoreUnknownSignals: true

            function onDone() {
                resumeSheet.close()
            }
        }
    }
    Sheet {
        objectName: "approvalSheet"
        shown: root.windowState.approvalOpen
        closePolicy: Popup.NoAutoClose

        SheetContentLoader {
            id: approvalContent

            address: Qt.resolvedUrl("ToolApprovalView.qml")
            wanted: root.windowState.approvalOpen
            properties: ({risk: root.windowState.approvalRisk, summary: root.windowState.approvalSummary})
        }
        Binding {
            when: approvalContent.item !== null
            target: approvalContent.item
            property: "risk"
            value: root.windowState.approvalRisk
        }
        Binding {
            when: approvalContent.item !== null
            target: approvalContent.item
            property: "summary"
            value: root.windowState.approvalSummary
        }
        Connections {
            target: approvalContent.item
            ignoreUnknownSignals: true

            function onDecision(allow: bool) {
                root.windowState.decideApproval(allow)
            }
        }
    }
}
