import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantry

// The connectors sheet: every work app the server offers, by group, with its state, and Connect
// or Disconnect for each. It reloads the list when it shows; a sign-in under way goes on when it
// closes. Not bound: a list makes its header, footer and section headings in its own context.
Page {
    id: root

    required property ConnectorSettingsModel model

    signal done()

    objectName: "ConnectorSettingsView"
    implicitWidth: 560
    implicitHeight: 620
    title: "Connectors"
    palette.window: Theme.background
    // Edged as every sheet is: in the dark the body is as dark as the dimmed window around it.
    background: Rectangle {
        color: Theme.background
        border.color: Theme.border
        radius: Theme.radius
    }
    Component.onCompleted: root.model.refresh()

    header: ToolBar {
        background: Rectangle {
            color: Theme.surface
            radius: Theme.radius
        }

        RowLayout {
            anchors.fill: parent

            Label {
                Layout.fillWidth: true
                leftPadding: Theme.spacingLarge
                text: root.title
                textFormat: Text.PlainText
                color: Theme.textPrimary
                font.pixelSize: Theme.titleFontSize
                font.weight: Font.DemiBold
            }
            SheetButton {
                objectName: "doneButton"
                Layout.rightMargin: Theme.spacing
                colors: Theme.colors
                text: "Done"
                font.weight: Font.DemiBold
                onClicked: root.done()
            }
        }
    }

    ListView {
        id: list

        objectName: "connectorList"
        anchors.fill: parent
        visible: root.model.hasConnectors
        clip: true
        spacing: 8
        boundsBehavior: Flickable.StopAtBounds
        model: root.model
        ScrollBar.vertical: ScrollBar {
            policy: ScrollBar.AlwaysOn
        }

        header: ColumnLayout {
            width: list.width
            spacing: 6

            Item {
                implicitHeight: 16
            }
            Text {
                objectName: "connectedTitle"
                Layout.fillWidth: true
                Layout.leftMargin: 22
                Layout.rightMargin: 22
                text: root.model.connectedTitle
                textFormat: Text.PlainText
                color: Theme.textPrimary
                font.pixelSize: Theme.title2FontSize
                font.weight: Font.Bold
            }
            Text {
                Layout.fillWidth: true
                Layout.leftMargin: 22
                Layout.rightMargin: 22
                text: "A connected app becomes a tool the assistant can use. It is only offered to the model once you have linked it, and anything that sends, posts or deletes asks you first."
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.textSecondary
                font.pixelSize: Theme.captionFontSize
            }
            Item {
                implicitHeight: 6
            }
        }
        section.property: "group"
        section.delegate: Text {
            required property string section

            objectName: "connectorGroup"
            width: list.width
            leftPadding: 22
            topPadding: 14
            bottomPadding: 8
            text: section
            textFormat: Text.PlainText
            color: Theme.textTertiary
            font.pixelSize: Theme.caption2FontSize
            font.weight: Font.DemiBold
            font.letterSpacing: 0.7
            font.capitalization: Font.AllUppercase
        }
        delegate: Item {
            id: slot

            required property string slug
            required property string name
            required property bool sensitive
            required property bool connected
            required property string statusText
            required property int statusTone
            required property bool statusWraps
            required property int control

            width: list.width
            implicitHeight: row.implicitHeight

            ConnectorRow {
                id: row

                x: 22
                width: slot.width - 44
                slug: slot.slug
                name: slot.name
                sensitive: slot.sensitive
                connected: slot.connected
                statusText: slot.statusText
                statusTone: slot.statusTone
                statusWraps: slot.statusWraps
                control: slot.control
                onConnectPressed: slug => root.model.connect(slug)
                onDisconnectPressed: slug => root.model.disconnect(slug)
                onCheckAgainPressed: slug => root.model.checkAgain(slug)
            }
        }
        footer: ColumnLayout {
            width: list.width
            spacing: 6

            Item {
                implicitHeight: 14
            }
            Rectangle {
                Layout.fillWidth: true
                Layout.leftMargin: 22
                Layout.rightMargin: 22
                implicitHeight: 1
                color: Theme.border
            }
            Text {
                Layout.fillWidth: true
                Layout.leftMargin: 22
                Layout.rightMargin: 22
                text: "Vantry never stores the passwords for these services. Each one is linked through its own sign-in page, and you can disconnect it here at any time."
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.textTertiary
                font.pixelSize: Theme.caption2FontSize
            }
            Item {
                implicitHeight: 22
            }
        }
    }

    ColumnLayout {
        objectName: "connectorsEmpty"
        anchors.centerIn: parent
        width: Math.min(parent.width - 44, 360)
        visible: !root.model.hasConnectors
        spacing: 10

        BusyIndicator {
            objectName: "connectorsLoading"
            Layout.alignment: Qt.AlignHCenter
            visible: root.model.isLoading
            running: visible
            implicitWidth: 32
            implicitHeight: 32
            padding: 0
            // One style draws in the dark role, another in the text role.
            palette.dark: Theme.textSecondary
            palette.text: Theme.textSecondary
        }
        SymbolIcon {
            Layout.alignment: Qt.AlignHCenter
            visible: !root.model.isLoading
            symbol: "puzzlepiece.extension"
            size: 38
            color: Theme.textTertiary
        }
        Text {
            Layout.alignment: Qt.AlignHCenter
            visible: !root.model.isLoading
            text: "Connectors are unavailable"
            textFormat: Text.PlainText
            color: Theme.textPrimary
            font.pixelSize: Theme.fontSize
            font.weight: Font.DemiBold
        }
        Text {
            objectName: "connectorsEmptyText"
            Layout.fillWidth: true
            visible: !root.model.isLoading
            text: root.model.emptyText
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            color: Theme.textSecondary
            font.pixelSize: Theme.captionFontSize
        }
    }
}
