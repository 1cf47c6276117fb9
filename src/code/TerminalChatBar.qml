pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Vantry

// The bar over the composer while a terminal app's chat is open; its controls are still to come.
Rectangle {
    id: root

    required property ChatViewModel viewModel
    // The open terminal chat's title.
    required property string chatTitle

    implicitHeight: 32
    color: Theme.surface

    Label {
        anchors.verticalCenter: parent.verticalCenter
        x: Theme.spacingLarge
        text: root.chatTitle
        textFormat: Text.PlainText
        color: Theme.textSecondary
        font.pixelSize: Theme.captionFontSize
    }
}
