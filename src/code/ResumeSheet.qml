pragma ComponentBehavior: Bound
import QtQuick
import Vantry

// The Resume a chat sheet; its content is still to come.
SheetPlaceholder {
    id: root

    required property ChatViewModel viewModel

    objectName: "ResumeSheet"
    title: "Resume a chat"
}
