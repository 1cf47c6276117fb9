pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantry

// One row of the agents bar: its symbol and title, a one-line text cut at its end, a spinner while
// working, the status and one button.
RowLayout {
    id: root

    required property string symbol
    required property string title
    required property string detail
    required property string status
    required property string buttonText
    property bool working: true

    signal buttonClicked()

    spacing: 8

    SymbolIcon {
        Layout.preferredWidth: 14
        symbol: root.symbol
        size: 11
        weight: Font.DemiBold
        color: Theme.colors.codeAccentText
        horizontalAlignment: Text.AlignHCenter
    }
    Text {
        text: root.title
        textFormat: Text.PlainText
        color: Theme.textPrimary
        font.pixelSize: Theme.captionFontSize
        font.weight: Font.DemiBold
    }
    Text {
        objectName: "rowDetail"
        Layout.fillWidth: true
        Layout.minimumWidth: 0
        Layout.rightMargin: 8
        text: root.detail
        textFormat: Text.PlainText
        maximumLineCount: 1
        elide: Text.ElideRight
        color: Theme.textSecondary
        font.pixelSize: Theme.captionFontSize
    }
    BusyIndicator {
        objectName: "rowSpinner"
        visible: root.working
        running: root.working
        Layout.preferredWidth: 14
        Layout.preferredHeight: 14
        padding: 0
        // The style draws with the palette's dark role, which vanishes on a dark surface.
        palette.dark: Theme.textTertiary
    }
    Text {
        objectName: "rowStatus"
        text: root.status
        textFormat: Text.PlainText
        maximumLineCount: 1
        color: Theme.textTertiary
        font.pixelSize: Theme.captionFontSize
    }
    BarButton {
        objectName: "rowButton"
        text: root.buttonText
        onClicked: root.buttonClicked()
    }
}
