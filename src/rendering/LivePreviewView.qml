import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantry

// A reply's runnable page as a card: the page behind a click gate, its code, restart, copy,
// save and a larger view.
Rectangle {
    id: root

    required property string html
    required property string source
    // The user's highlight colour and its text colour.
    readonly property color accent: controller.accentColor
    readonly property color accentText: Theme.dark ? controller.accentTextColorDark : controller.accentTextColorLight

    readonly property LivePreviewController controller: card

    implicitHeight: column.implicitHeight
    color: Theme.surface
    radius: 10
    border.color: Theme.border
    border.width: 1

    LivePreviewController {
        id: card
        html: root.html
        source: root.source
    }

    Component.onDestruction: card.stopInteracting()

    Column {
        id: column
        width: parent.width

        LivePreviewHeader {
            width: parent.width
            controller: card
            accent: root.accent
            accentText: root.accentText
        }

        Rectangle {
            width: parent.width
            height: 1
            color: Theme.border
        }

        Loader {
            width: parent.width
            sourceComponent: card.tab === LivePreviewController.Code ? codeTab : previewTab
        }
    }

    Component {
        id: codeTab

        Column {
            // Why the page is not run: it would run without Chromium's sandbox.
            Text {
                objectName: "pageDoesNotRun"
                visible: !card.pageRuns
                width: parent.width
                padding: 12
                bottomPadding: 0
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                text: card.whyPageDoesNotRun
                color: Theme.textSecondary
                font.pixelSize: 11
            }
            Item {
                width: parent.width
                height: code.height

                ScrollView {
                    id: code
                    objectName: "previewCode"
                    width: parent.width
                    // A page that cannot run leaves its code as the card's body: as tall as the
                    // code, up to the box's full height.
                    height: card.pageRuns ? 380 : Math.min(380, codeText.implicitHeight)
                    clip: true
                    contentWidth: codeText.implicitWidth
                    contentHeight: codeText.implicitHeight

                    TextEdit {
                        id: codeText
                        padding: 12
                        readOnly: true
                        selectByMouse: true
                        textFormat: TextEdit.PlainText
                        text: root.source
                        color: Theme.textPrimary
                        font.family: "DejaVu Sans Mono"
                        font.pixelSize: 11
                    }
                }
                // An upright turn of the wheel scrolls the list around the card, a sideways one
                // the code; its scroll bars still take the pointer.
                WheelScroller {
                    anchors.fill: code
                }
            }
        }
    }

    Component {
        id: previewTab

        Item {
            // The page takes the measured height inside the card's 1-point border.
            height: card.measuredHeight + 2

            // A page built with the base style draws light text on a dark page: keep that page
            // behind it in either appearance.
            Rectangle {
                anchors.fill: parent
                anchors.margins: 1
                radius: root.radius - 1
                visible: card.darkBackdrop
                color: "#0d0d0f"
            }

            WebPreview {
                anchors.fill: parent
                anchors.margins: 1
                html: card.html
                source: card.source
                reloadToken: card.reloadToken
                trimToContent: true
                isInteractive: card.isInteractive
                measured: true
                measuredHeight: card.measuredHeight
                onHeightReported: height => card.measuredHeight = height
            }

            InteractionGate {
                anchors.fill: parent
                visible: !card.isInteractive
                onActivated: card.startInteracting()
            }
        }
    }

    LivePreviewSheet {
        controller: card
    }
}
