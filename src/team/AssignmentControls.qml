pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantry

// "Assign a connector": a member and a connector of the server's list, or a custom MCP server.
ColumnLayout {
    id: root

    required property DeveloperWorkspaceModel workspace

    spacing: 12

    Label {
        text: "Assign a connector"
        textFormat: Text.PlainText
        color: Theme.textPrimary
        font.pixelSize: Theme.fontSize
        font.weight: Font.DemiBold
    }
    Label {
        Layout.fillWidth: true
        text: "The selected member authorizes their own external account. Administrators never receive their token or sign-in link."
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Theme.textPrimary
        font.pixelSize: Theme.captionFontSize
    }
    RowLayout {
        spacing: Theme.spacing

        Label {
            text: "Member"
            textFormat: Text.PlainText
            color: Theme.textPrimary
            font.pixelSize: Theme.fontSize
        }
        TeamPicker {
            objectName: "memberPicker"
            Layout.preferredWidth: 260
            model: root.workspace.memberEmails
            currentIndex: root.workspace.selectedMemberIndex
            onActivated: root.workspace.selectedMember = currentText
        }
    }
    RowLayout {
        spacing: Theme.spacing

        Label {
            text: "Connector"
            textFormat: Text.PlainText
            color: Theme.textPrimary
            font.pixelSize: Theme.fontSize
        }
        TeamPicker {
            objectName: "connectorPicker"
            Layout.preferredWidth: 260
            model: root.workspace.connectorSlugs
            currentIndex: root.workspace.selectedConnectorIndex
            onActivated: root.workspace.selectedConnector = currentText
        }
    }
    SheetButton {
        objectName: "assignConnectorButton"
        colors: Theme.colors
        text: "Assign connector to member"
        onClicked: root.workspace.assignConnector()
    }
    TextField {
        objectName: "assignedNameField"
        Layout.fillWidth: true
        placeholderText: "Custom MCP name"
        text: root.workspace.assignedName
        onTextEdited: root.workspace.assignedName = text
    }
    TextField {
        objectName: "assignedEndpointField"
        Layout.fillWidth: true
        placeholderText: "https://tools.example.com/mcp"
        text: root.workspace.assignedEndpoint
        onTextEdited: root.workspace.assignedEndpoint = text
    }
    SheetButton {
        objectName: "assignMcpButton"
        colors: Theme.colors
        text: "Assign custom MCP to member"
        onClicked: root.workspace.assignMcp()
    }
}
