pragma ComponentBehavior: Bound
import QtQuick
import Vantry

// A model's logo in a 16 by 16 frame: its family's image, or a system symbol.
Item {
    id: root

    required property string model

    implicitWidth: 16
    implicitHeight: 16

    ModelLogoSource {
        id: logo

        model: root.model
    }

    Image {
        anchors.fill: parent
        visible: logo.hasImage
        source: logo.image
        sourceSize.width: root.width
        sourceSize.height: root.height
        fillMode: Image.PreserveAspectFit
        smooth: true
    }

    Text {
        anchors.centerIn: parent
        visible: !logo.hasImage
        text: logo.symbol
        textFormat: Text.PlainText
        font.family: logo.symbolFamily
        font.pixelSize: 11
        font.weight: Font.DemiBold
        color: Theme.textPrimary
    }
}
