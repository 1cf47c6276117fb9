pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Vantry

// The command in front of the composer's field: "/" and its word in a capsule of the Code accent,
// with a button that turns it back into typed text. It grows out of its centre as it comes and
// shrinks back as it goes.
Item {
    id: root

    // "/" and the command; empty for no chip.
    required property string text

    readonly property bool shown: root.text !== ""
    readonly property color accent: Theme.colors.codeAccent

    signal release()

    objectName: "commandChip"
    implicitWidth: root.shown ? capsule.width : 0
    implicitHeight: capsule.height
    visible: root.shown || capsule.opacity > 0

    Rectangle {
        id: capsule

        objectName: "commandChipCapsule"
        width: content.implicitWidth + 18
        height: content.implicitHeight + 10
        radius: height / 2
        color: Qt.rgba(root.accent.r, root.accent.g, root.accent.b, 0.28)
        border.width: 1
        border.color: Qt.rgba(root.accent.r, root.accent.g, root.accent.b, 0.75)
        scale: root.shown ? 1 : 0.00001
        opacity: root.shown ? 1 : 0

        Behavior on scale {
            NumberAnimation {
                duration: 160
                easing.type: Easing.InOutQuad
            }
        }
        Behavior on opacity {
            NumberAnimation {
                duration: 160
                easing.type: Easing.InOutQuad
            }
        }

        // A soft glow of the accent around the capsule.
        Rectangle {
            z: -1
            anchors.fill: parent
            anchors.margins: -3
            radius: height / 2
            color: "transparent"
            border.width: 3
            border.color: Qt.rgba(root.accent.r, root.accent.g, root.accent.b, 0.2)
        }
        Row {
            id: content

            anchors.centerIn: parent
            spacing: 5

            Text {
                objectName: "commandChipText"
                anchors.verticalCenter: parent.verticalCenter
                text: root.text
                textFormat: Text.PlainText
                color: Theme.colors.codeAccentText
                font.family: "DejaVu Sans Mono"
                font.pixelSize: Theme.subheadlineFontSize
                font.weight: Font.DemiBold
            }
            AbstractButton {
                objectName: "releaseCommandButton"
                anchors.verticalCenter: parent.verticalCenter
                width: 12
                height: 12
                Accessible.name: "Remove command"
                background: null
                contentItem: SymbolIcon {
                    symbol: "xmark"
                    size: 8
                    weight: Font.Bold
                    color: Theme.colors.codeAccentText
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                onClicked: root.release()
            }
        }
    }
}
