pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantry

// "Custom MCP servers": the registration form and the registered servers, each with Disconnect.
ColumnLayout {
    id: root

    required property DeveloperWorkspaceModel workspace

    spacing: 14

    Label {
        text: "Custom MCP servers"
        textFormat: Text.PlainText
        color: Theme.textPrimary
        font.pixelSize: Theme.fontSize
        font.weight: Font.DemiBold
    }
    Label {
        Layout.fillWidth: true
        text: "HTTPS Streamable HTTP endpoints only. Each tool call asks for approval. Use a scoped token belonging to you; it is encrypted on the server. Higgsfield is available in Connectors. Other OAuth-only and local servers are not supported."
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Theme.textSecondary
        font.pixelSize: Theme.captionFontSize
    }
    TextField {
        objectName: "mcpNameField"
        Layout.fillWidth: true
        placeholderText: "Connection name"
        text: root.workspace.name
        onTextEdited: root.workspace.name = text
    }
    TextField {
        objectName: "mcpEndpointField"
        Layout.fillWidth: true
        placeholderText: "https://tools.example.com/mcp"
        text: root.workspace.endpoint
        onTextEdited: root.workspace.endpoint = text
    }
    TextField {
        objectName: "mcpTokenField"
        Layout.fillWidth: true
        placeholderText: "Optional bearer token"
        echoMode: TextInput.Password
        inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText
        text: root.workspace.token
        onTextEdited: root.workspace.token = text
    }
    SheetButton {
        objectName: "connectMcpButton"
        colors: Theme.colors
        text: "Connect MCP server"
        onClicked: root.workspace.connectMcp()
    }
    Repeater {
        model: root.workspace.connectionRows

        RowLayout {
            id: row

            required property var modelData

            objectName: "mcpRow"
            Layout.fillWidth: true
            spacing: Theme.spacing

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2

                Label {
                    Layout.fillWidth: true
                    text: row.modelData.name
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: Theme.textPrimary
                    font.pixelSize: Theme.fontSize
                }
                Label {
                    Layout.fillWidth: true
                    text: row.modelData.endpoint
                    textFormat: Text.PlainText
                    elide: Text.ElideMiddle
                    color: Theme.textSecondary
                    font.pixelSize: Theme.captionFontSize
                }
            }
            SheetButton {
                objectName: "disconnectMcpButton"
                colors: Theme.colors
                text: "Disconnect"
                onClicked: root.workspace.disconnectMcp(row.modelData.id)
            }
        }
    }
    Label {
        Layout.fillWidth: true
        text: "More work apps, including GitHub, GitLab, Jira, Linear, Asana, Trello, Airtable and Zendesk, are in Settings → Connectors. Each person signs in to their own services."
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Theme.textPrimary
        font.pixelSize: Theme.captionFontSize
    }
}
