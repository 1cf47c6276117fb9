pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantry

// One choice in a cascade of the "+" menu: a checkmark while it is the current one, or a model's
// logo, then its title. A heading row is not chosen.
ItemDelegate {
    id: root

    property bool current: false
    // A model's slug, for its logo.
    property string logo: ""
    property bool heading: false

    width: root.parent ? root.parent.width : root.implicitWidth
    implicitHeight: root.heading ? 24 : 28
    leftPadding: 10
    rightPadding: 10
    enabled: !root.heading
    Accessible.role: Accessible.MenuItem
    Accessible.name: root.text

    contentItem: RowLayout {
        spacing: Theme.spacing

        Item {
            visible: !root.heading
            Layout.preferredWidth: 16
            Layout.preferredHeight: 16

            ModelLogo {
                anchors.centerIn: parent
                visible: root.logo !== ""
                model: root.logo
            }
            SymbolIcon {
                anchors.centerIn: parent
                visible: root.logo === "" && root.current
                symbol: "checkmark"
                size: Theme.fontSize
            }
        }
        Text {
            Layout.fillWidth: true
            text: root.text
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: root.heading ? Theme.textTertiary : Theme.textPrimary
            font.pixelSize: root.heading ? Theme.captionFontSize : Theme.fontSize
            font.weight: root.heading ? Font.DemiBold : Font.Normal
        }
        SymbolIcon {
            visible: root.logo !== "" && root.current
            symbol: "checkmark"
            size: Theme.fontSize
        }
    }
    background: Rectangle {
        radius: 5
        color: root.hovered && !root.heading ? Theme.surface : "transparent"
    }
}
