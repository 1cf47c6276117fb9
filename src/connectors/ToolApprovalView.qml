pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantry

// Asks the user to allow or refuse one tool call; reports the choice once. Its full layout is
// still to come.
Page {
    id: root

    required property string tool
    required property string summary

    // True allows the action.
    signal decision(bool allow)

    implicitWidth: 420
    implicitHeight: 200
    background: Rectangle {
        color: Theme.background
        radius: Theme.radius
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: Theme.spacingLarge
        spacing: Theme.spacing

        Label {
            text: root.tool
            textFormat: Text.PlainText
            color: Theme.textPrimary
            font.pixelSize: Theme.titleFontSize
            font.weight: Font.DemiBold
        }
        Label {
            Layout.fillWidth: true
            Layout.fillHeight: true
            text: root.summary
            textFormat: Text.PlainText
            color: Theme.textSecondary
            wrapMode: Text.Wrap
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight

            Button {
                objectName: "denyButton"
                text: qsTr("Don't Allow")
                onClicked: root.decision(false)
            }
            Button {
                objectName: "allowButton"
                text: qsTr("Allow")
                onClicked: root.decision(true)
            }
        }
    }
}
