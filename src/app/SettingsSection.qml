pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantry

// One group of a settings form: an optional header, its rows on a rounded surface, and an
// optional footer note.
ColumnLayout {
    id: root

    required property ThemeColors colors
    property string title
    property string footer
    default property alias rows: content.data

    spacing: Theme.spacingSmall
    Layout.fillWidth: true

    Label {
        visible: root.title !== ""
        leftPadding: Theme.spacing
        text: root.title
        textFormat: Text.PlainText
        color: root.colors.textSecondary
        font.pixelSize: Theme.captionFontSize
        font.weight: Font.DemiBold
    }

    Rectangle {
        Layout.fillWidth: true
        implicitHeight: content.implicitHeight + 2 * Theme.spacing + 2
        radius: Theme.radius
        color: root.colors.surface
        border.color: root.colors.border

        ColumnLayout {
            id: content

            anchors.fill: parent
            anchors.margins: Theme.spacing + 2
            anchors.topMargin: Theme.spacing
            anchors.bottomMargin: Theme.spacing
            spacing: Theme.spacing
        }
    }

    Label {
        visible: root.footer !== ""
        Layout.fillWidth: true
        leftPadding: Theme.spacing
        rightPadding: Theme.spacing
        text: root.footer
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: root.colors.textSecondary
        font.pixelSize: Theme.captionFontSize
    }
}
