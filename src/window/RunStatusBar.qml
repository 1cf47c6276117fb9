pragma ComponentBehavior: Bound
import QtQuick
import Vantry

// The frame of one bar above the composer: its content inset on a background, a divider along its
// top edge, and no space at all while it has nothing to show. An animated bar rises from the
// bottom edge and fades as it comes and goes.
Item {
    id: root

    required property bool shown
    property color fill: Theme.surface
    property int horizontalInset: 24
    property int verticalInset: 9
    property bool animated: false
    default property alias content: holder.data

    // 1 while shown, 0 while gone, in between while it comes or goes.
    property real presence: root.shown ? 1 : 0

    implicitHeight: Math.round((holder.childrenRect.height + 2 * root.verticalInset) * root.presence)
    visible: root.presence > 0
    clip: true

    Behavior on presence {
        enabled: root.animated

        NumberAnimation {
            duration: 200
            easing.type: Easing.InOutQuad
        }
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.background

        Rectangle {
            anchors.fill: parent
            color: root.fill
        }
    }
    Item {
        id: holder

        x: root.horizontalInset
        y: root.verticalInset + (1 - root.presence) * holder.height
        width: root.width - 2 * root.horizontalInset
        height: holder.childrenRect.height
        opacity: root.presence
    }
    Rectangle {
        width: root.width
        height: 1
        color: Theme.border
    }
}
