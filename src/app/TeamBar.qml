pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantry

// The strip above the chat window of a signed-in user: the way into the developer workspace,
// and after a developer sign-in a word on who can read team chats.
Rectangle {
    id: root

    required property bool developerEntry

    signal workspaceRequested()

    objectName: "teamBar"
    implicitHeight: row.implicitHeight
    color: Theme.background

    RowLayout {
        id: row

        anchors.fill: parent
        spacing: Theme.spacing

        Label {
            objectName: "teamCaption"
            visible: root.developerEntry
            Layout.leftMargin: 10
            Layout.fillWidth: true
            text: "Team workspace · owners and administrators can read new synced team chats. Personal history stays private."
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: Theme.textSecondary
            font.pixelSize: Theme.captionFontSize
        }
        Item {
            visible: !root.developerEntry
            Layout.fillWidth: true
        }
        Button {
            objectName: "workspaceButton"
            flat: true
            padding: 10
            text: "Developer workspace · Team settings"
            palette.buttonText: Theme.accent
            onClicked: root.workspaceRequested()
        }
    }
}
