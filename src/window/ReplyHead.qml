import QtQuick
import Vantry

// The first row of a model's reply in the message list: the model's badge and the reply's
// generated media. The reply's text follows as rows of its own, one per block.
MessageRow {
    id: root

    objectName: "replyHead"

    required badgeText
    required model
    required imageFilename
    required videoFilename
    // True while the list keeps the row aside to give it to another reply: its video goes, so
    // nothing plays out of sight.
    property bool pooled: false

    readonly property real contentWidth: width - 48

    // The text's rows start right under the head, so a head that shows something leaves the
    // space a column of them would.
    implicitHeight: root.above + (column.height > 0 ? column.height + column.spacing : 0)

    onVideoFilenameChanged: video.showVideo()
    ListView.onPooled: root.pooled = true
    ListView.onReused: root.pooled = false

    Column {
        id: column

        x: 24
        y: root.above
        width: root.contentWidth
        spacing: 6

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
    }
}
