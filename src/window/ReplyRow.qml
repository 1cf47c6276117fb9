import QtQuick
import Vantry

// A model's reply across the width: the model's badge and the text drawn as Markdown.
Column {
    id: root

    required property string content
    required property string badgeText
    required property string model
    // The list the reply scrolls in, so its web views are made only near the visible part.
    property Flickable viewport: null

    leftPadding: 24
    rightPadding: 24
    spacing: 6

    readonly property real contentWidth: width - leftPadding - rightPadding

    Row {
        objectName: "modelBadge"
        visible: root.badgeText !== ""
        spacing: 5

        ModelLogoSource {
            id: logo

            model: root.model
        }
        Image {
            anchors.verticalCenter: parent.verticalCenter
            visible: logo.hasImage
            width: 12
            height: 12
            source: logo.hasImage ? logo.image : ""
            sourceSize.width: 24
            sourceSize.height: 24
            fillMode: Image.PreserveAspectFit
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: root.badgeText
            textFormat: Text.PlainText
            color: Theme.textTertiary
            font.pixelSize: Theme.caption2FontSize
        }
    }
    MarkdownText {
        width: root.contentWidth
        raw: root.content
        viewport: root.viewport
    }
}
