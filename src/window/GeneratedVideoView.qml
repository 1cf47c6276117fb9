pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtMultimedia
import Vantry

// A generated video in a reply: a 16:9 player at most 460 wide with play, pause and a seek bar,
// and its save button. Nothing plays until the user starts it. While the file is not there, a
// placeholder with a spinner.
Column {
    id: root

    required property string filename

    readonly property bool ready: media.videoSource.toString() !== ""

    spacing: 6
    Component.onCompleted: media.findVideo()

    MediaFile {
        id: media

        name: root.filename
    }
    Rectangle {
        objectName: "videoPlaceholder"
        visible: !root.ready
        width: Math.min(360, root.width)
        height: width * 9 / 16
        radius: 10
        color: Theme.surface

        BusyIndicator {
            anchors.centerIn: parent
            width: 20
            height: 20
            running: parent.visible
        }
    }
    Rectangle {
        objectName: "videoPlayer"
        visible: root.ready
        width: Math.min(460, root.width)
        height: width * 9 / 16
        radius: 10
        color: "black"
        border.color: Theme.border
        border.width: 1

        MediaPlayer {
            id: player

            objectName: "videoMediaPlayer"
            source: media.videoSource
            videoOutput: output
        }
        VideoOutput {
            id: output

            anchors.fill: parent
            anchors.margins: 1
        }
        Row {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.margins: 8
            spacing: 8

            AbstractButton {
                objectName: "playButton"
                anchors.verticalCenter: parent.verticalCenter
                width: 24
                height: 24
                Accessible.name: player.playbackState === MediaPlayer.PlayingState ? "Pause" : "Play"
                background: null
                contentItem: SymbolIcon {
                    symbol: player.playbackState === MediaPlayer.PlayingState ? "pause.circle.fill" : "play.circle.fill"
                    size: 22
                    color: "white"
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                onClicked: {
                    if (player.playbackState === MediaPlayer.PlayingState)
                        player.pause()
                    else
                        player.play()
                }
            }
            Slider {
                objectName: "seekBar"
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - 32
                from: 0
                to: Math.max(1, player.duration)
                value: player.position
                enabled: player.seekable
                onMoved: player.setPosition(value)
            }
        }
    }
    SaveButton {
        objectName: "saveVideoButton"
        visible: root.ready
        label: "Save video"
        saved: media.saved
        onClicked: media.saveVideo()
    }
}
