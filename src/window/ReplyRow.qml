import QtQuick
import Vantry

// A reply across the width: a model's reply shows the model's badge, its generated media and the
// text drawn as Markdown; a command's answer made without a model (`local`) shows its Markdown in
// a bordered card, with no badge or media. Both kinds are one row type so that the list hands a
// row scrolled away to whichever kind comes next: a separate type for the rarer answers would
// find no row of its own kind kept and make one from nothing each time one scrolls in.
MessageRow {
    id: root

    required content
    required badgeText
    required model
    required imageFilename
    required videoFilename
    // A command's answer: the card, and neither badge nor media.
    property bool local: false
    // The list the reply scrolls in, so its web views are made only near the visible part.
    property Flickable viewport: null
    // True while the list keeps the row aside to give it to another reply: its video and its text's
    // rows go, so nothing plays or runs out of sight, and the reply it is given next starts from no
    // rows, as a new row would: no height, page, state or text of this one shows there.
    property bool pooled: false

    readonly property real contentWidth: width - column.leftPadding - column.rightPadding

    implicitHeight: column.height

    onVideoFilenameChanged: video.showVideo()
    ListView.onPooled: root.pooled = true
    ListView.onReused: root.pooled = false

    Rectangle {
        objectName: "localCard"
        visible: root.local
        x: 24
        width: root.width - 48
        height: column.height
        radius: 12
        color: Qt.rgba(Theme.surface.r, Theme.surface.g, Theme.surface.b, 0.55)
        border.width: 1
        border.color: Theme.border
    }
    Column {
        id: column

        width: root.width
        leftPadding: root.local ? 40 : 24
        rightPadding: root.local ? 40 : 24
        topPadding: root.local ? 12 : 0
        bottomPadding: root.local ? 12 : 0
        spacing: 6

        Row {
            objectName: "modelBadge"
            visible: !root.local && root.badgeText !== ""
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
            active: !root.local && root.imageFilename !== ""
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
            active: !root.local && root.videoFilename !== "" && !root.pooled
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
            raw: root.pooled ? "" : root.content
            viewport: root.viewport
        }
    }
}
