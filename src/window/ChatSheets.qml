import QtQuick
import QtQuick.Controls
import Vantry

// The window's seven sheets, each open while its flag holds; closing one clears its flag. The
// approval sheet closes only through its decision. A sheet's content is made when it first opens,
// not with the window, and kept after.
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

        // Made for each showing: the models it reads are made for it and go after it.
        Loader {
            objectName: "settingsContent"
            active: root.windowState.showSettings
            sourceComponent: root.settingsKeys && root.settingsModel ? settingsView : settingsFrame
        }
    }
    Sheet {
        id: connectorsSheet

        objectName: "connectorsSheet"
        shown: root.windowState.showConnectors
        onDismissed: root.windowState.showConnectors = false

        // Made for each showing: its failures and running requests start empty.
        Loader {
            active: root.windowState.showConnectors
            sourceComponent: Component {
                ConnectorSettingsView {
                    model: ConnectorSettingsModel {}
                    onDone: connectorsSheet.close()
                }
            }
        }
    }
    Sheet {
        id: videoSheet

        objectName: "videoSheet"
        shown: root.windowState.videoSheetOpen
        onDismissed: root.windowState.videoSheetOpen = false

        Loader {
            focus: true
            active: root.windowState.videoSheetOpen || item !== null
            sourceComponent: Component {
                VideoLengthSheet {
                    viewModel: root.windowState.viewModel
                    prompt: root.windowState.pendingVideoPrompt
                }
            }
        }
    }
    Sheet {
        id: reviewSheet

        objectName: "reviewSheet"
        shown: root.windowState.reviewSheetOpen
        onDismissed: root.windowState.reviewSheetOpen = false

        Loader {
            focus: true
            active: root.windowState.reviewSheetOpen || item !== null
            sourceComponent: Component {
                ReviewModelSheet {
                    viewModel: root.windowState.viewModel
                }
            }
        }
    }
    Sheet {
        id: codeModelSheet

        objectName: "codeModelSheet"
        shown: root.windowState.codeModelSheetOpen
        onDismissed: root.windowState.codeModelSheetOpen = false

        Loader {
            focus: true
            active: root.windowState.codeModelSheetOpen || item !== null
            sourceComponent: Component {
                CodeModelSheet {
                    viewModel: root.windowState.viewModel
                    onDone: codeModelSheet.close()
                }
            }
        }
    }
    Sheet {
        id: resumeSheet

        objectName: "resumeSheet"
        shown: root.windowState.resumeSheetOpen
        onDismissed: root.windowState.resumeSheetOpen = false

        Loader {
            focus: true
            active: root.windowState.resumeSheetOpen || item !== null
            sourceComponent: Component {
                ResumeSheet {
                    viewModel: root.windowState.viewModel
                    onDone: resumeSheet.close()
                }
            }
        }
    }
    Sheet {
        objectName: "approvalSheet"
        shown: root.windowState.approvalOpen
        closePolicy: Popup.NoAutoClose

        Loader {
            focus: true
            active: root.windowState.approvalOpen || item !== null
            sourceComponent: Component {
                ToolApprovalView {
                    risk: root.windowState.approvalRisk
                    summary: root.windowState.approvalSummary
                    onDecision: allow => root.windowState.decideApproval(allow)
                }
            }
        }
    }

    Component {
        id: settingsView

        SettingsView {
            keys: root.settingsKeys
            settings: root.settingsModel
            voduzoEnabled: root.windowState.voduzoEnabled
            voduzoAvailable: root.windowState.voduzoAvailable
            voduzoRequired: root.windowState.voduzoRequired
            currentModel: root.windowState.currentModel
            onVoduzoToggled: on => root.windowState.voduzoEnabled = on
            onSignOutRequested: root.signOutRequested()
            onDone: root.windowState.showSettings = false
        }
    }
    Component {
        id: settingsFrame

        SheetPlaceholder {
            objectName: "SettingsView"
            title: "Settings"
            onDone: root.windowState.showSettings = false
        }
    }
}
