pragma ComponentBehavior: Bound
import QtQuick
import Vantry

// Asks how long the pending video should be; its content is still to come.
SheetPlaceholder {
    id: root

    required property ChatViewModel viewModel
    required property string prompt

    objectName: "VideoLengthSheet"
    title: "Video length"
}
