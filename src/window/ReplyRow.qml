import QtQuick
import Vantry

// A model's reply across the width: the model's badge and the text drawn as Markdown.
Column {
    id: root

    required property string content
    required property string badgeText
    required property string model
    required property string imageFilename
    required property string videoFilename
    // The list the reply scrolls in, so its web views are made only near the visible part.
    property Flickable viewport: null
    // True while the list keeps the row aside to give it to another reply: its video goes, so
    // nothing plays out of sight.
    property bool pooled: false

    leftPadding: 24
    rightPadding: 24
    spacing: 6

    readonly property real contentWidth: width - leftPadding - rightPadding

    onVideoFilenameChanged: video.showVideo()
    ListView.onPooled: root.pooled = true
    ListView.onReused: root.pooled = false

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
    Loader {
        objectName: "replyImage"
        active: root.imageFilename !== ""
        visible: active
        width: root.contentWidth
        sourceComponent: GeneratedImageView {
            filename: root.imageFilename
        }
    }
    // Made from its file only when the reply has a video, so the player's libraries load then
    // and not with the first reply.
    Loader {
        id: video

        objectName: "replyVideo"
        active: root.videoFilename !== "" && !root.pooled
        visible: active
        width: root.contentWidth
        onActiveChanged: video.showVideo()
        Component.onCompleted: video.showVideo()

        function showVideo() {
            if (video.active)
                video.setSource(Qt.resolvedUrl("GeneratedVideoView.qml"), {filename: root.videoFilename})
        }
    }
    MarkdownText {
        width: root.contentWidth
        raw: root.content
        viewport: root.viewport
    }
}
