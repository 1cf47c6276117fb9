pragma ComponentBehavior: Bound
import QtQuick
import Vantry

// The Code model sheet; its content is still to come.
SheetPlaceholder {
    id: root

    required property ChatViewModel viewModel

    objectName: "CodeModelSheet"
    title: "Code model"
}
