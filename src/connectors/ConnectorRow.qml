pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantry

// One connector of the sheet: its state dot, name (with the badge of a sensitive one), the line
// its state gives and the control at its end. The buttons are reported up.
Rectangle {
    id: root

    required property string slug
    required property string name
    required property bool sensitive
    required property bool connected
    required property string statusText
    required property int statusTone
    required property bool statusWraps
    required property int control

    signal connectPressed(string slug)
    signal disconnectPressed(string slug)
    signal checkAgainPressed(string slug)

    objectName: "connectorRow"
    implicitHeight: content.implicitHeight + 24
    color: Theme.surface
    radius: Theme.radius
    border.width: 1
    border.color: root.connected ? Qt.rgba(Theme.colors.success.r, Theme.colors.success.g, Theme.colors.success.b, 0.3) : Theme.border

    RowLayout {
        id: content

        anchors.fill: parent
        anchors.margins: 12
        spacing: 12

        Rectangle {
            objectName: "connectorDot"
            implicitWidth: 8
            implicitHeight: 8
            radius: 4
            color: root.connected ? Theme.colors.success : Theme.surfaceRaised
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2

            RowLayout {
                spacing: 6

                Text {
                    objectName: "connectorName"
                    Layout.fillWidth: !badge.visible
                    text: root.name
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: Theme.textPrimary
                    font.pixelSize: Theme.subheadlineFontSize
                    font.weight: Font.Medium
                }
                Label {
                    id: badge

                    objectName: "sensitiveBadge"
                    visible: root.sensitive
                    text: "sensitive"
                    textFormat: Text.PlainText
                    color: Theme.colors.caution
                    font.pixelSize: Theme.caption2FontSize
                    leftPadding: 6
                    rightPadding: 6
                    topPadding: 1
                    bottomPadding: 1
                    background: Rectangle {
                        radius: height / 2
                        color: Qt.rgba(Theme.colors.caution.r, Theme.colors.caution.g, Theme.colors.caution.b, 0.15)
                    }
                }
                Item {
                    Layout.fillWidth: badge.visible
                }
            }
            Text {
                objectName: "connectorStatus"
                Layout.fillWidth: true
                text: root.statusText
                textFormat: Text.PlainText
                wrapMode: root.statusWraps ? Text.Wrap : Text.NoWrap
                elide: root.statusWraps ? Text.ElideNone : Text.ElideRight
                color: root.statusTone === ConnectorSettingsModel.Failure ? Theme.destructive
                     : root.statusTone === ConnectorSettingsModel.Caution ? Theme.colors.caution
                     : root.statusTone === ConnectorSettingsModel.Secondary ? Theme.textSecondary
                     : Theme.textTertiary
                font.pixelSize: Theme.captionFontSize
            }
        }
        Item {
            implicitWidth: 8
        }
        BusyIndicator {
            objectName: "connectorSpinner"
            visible: root.control === ConnectorSettingsModel.Spinner
            running: visible
            implicitWidth: 18
            implicitHeight: 18
            padding: 0
            // One style draws in the dark role, another in the text role.
            palette.dark: Theme.textSecondary
            palette.text: Theme.textSecondary
        }
        Text {
            objectName: "needsSetup"
            visible: root.control === ConnectorSettingsModel.NeedsSetup
            text: "Needs setup"
            textFormat: Text.PlainText
            color: Theme.textTertiary
            font.pixelSize: Theme.captionFontSize
        }
        Button {
            objectName: "disconnectButton"
            visible: root.control === ConnectorSettingsModel.Disconnect
            flat: true
            padding: 2
            text: "Disconnect"
            Accessible.name: text
            contentItem: Text {
                text: "Disconnect"
                textFormat: Text.PlainText
                color: Theme.destructive
                font.pixelSize: Theme.captionFontSize
                font.weight: Font.Medium
            }
            background: Item {}
            onClicked: root.disconnectPressed(root.slug)
        }
        RowLayout {
            visible: root.control === ConnectorSettingsModel.CheckAgain || root.control === ConnectorSettingsModel.Connect
            spacing: 8

            SheetButton {
                objectName: "checkAgainButton"
                visible: root.control === ConnectorSettingsModel.CheckAgain
                colors: Theme.colors
                implicitHeight: 24
                leftPadding: 10
                rightPadding: 10
                text: "Check again"
                onClicked: root.checkAgainPressed(root.slug)
            }
            SheetButton {
                objectName: "connectButton"
                colors: Theme.colors
                prominent: true
                implicitHeight: 24
                leftPadding: 10
                rightPadding: 10
                text: "Connect"
                onClicked: root.connectPressed(root.slug)
            }
        }
    }
}
