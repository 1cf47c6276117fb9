pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Vantry

// One model of the review sheet: its logo and name, tinted with a checkmark while it is the
// choice. The whole row takes the click.
Rectangle {
    id: root

    // A map with the model's slug and name.
    required property var modelData
    // The chosen model's slug.
    required property string chosen

    readonly property bool isChoice: root.chosen === root.modelData.slug

    signal picked(string slug)

    objectName: "reviewRow:" + root.modelData.slug
    implicitHeight: line.implicitHeight + 14
    radius: 7
    color: root.isChoice ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.14) : "transparent"
    Accessible.role: Accessible.Button
    Accessible.name: root.modelData.name

    RowLayout {
        id: line

        anchors.fill: parent
        anchors.leftMargin: 10
        anchors.rightMargin: 10
        spacing: 10

        ModelLogo {
            model: root.modelData.slug
        }
        Text {
            Layout.fillWidth: true
            text: root.modelData.name
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: Theme.textPrimary
            font.pixelSize: Theme.subheadlineFontSize
        }
        SymbolIcon {
            objectName: "reviewCheckmark"
            visible: root.isChoice
            symbol: "checkmark"
            size: Theme.captionFontSize
            weight: Font.Bold
            color: Theme.accent
        }
    }
    MouseArea {
        anchors.fill: parent
        onClicked: root.picked(root.modelData.slug)
    }
}
