pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Vantry

// The strip above everything while the local database could not be opened; a click brings the
// storage alert back.
Button {
    id: root

    readonly property color ink: "black"
    readonly property color paper: "#ffd60a"

    objectName: "storageBanner"
    flat: true
    topPadding: 6
    bottomPadding: 6
    leftPadding: 12
    rightPadding: 12
    text: "Not saving: chats from this session are lost when you quit"
    Accessible.role: Accessible.Button
    Accessible.name: root.text

    background: Rectangle {
        objectName: "storageBannerBackground"
        color: root.paper
    }
    contentItem: Item {
        implicitHeight: Math.max(icon.implicitHeight, label.implicitHeight)

        SymbolIcon {
            id: icon

            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            symbol: "exclamationmark.triangle.fill"
            size: Theme.captionFontSize
            color: root.ink
        }
        Label {
            id: label

            anchors.left: icon.right
            anchors.leftMargin: Theme.spacingSmall
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            text: root.text
            textFormat: Text.PlainText
            color: root.ink
            font.pixelSize: Theme.captionFontSize
            font.weight: Font.DemiBold
            // One line: shrinks to four fifths of its size before it is cut.
            maximumLineCount: 1
            elide: Text.ElideRight
            fontSizeMode: Text.HorizontalFit
            minimumPixelSize: Math.round(Theme.captionFontSize * 0.8)
        }
    }
}
