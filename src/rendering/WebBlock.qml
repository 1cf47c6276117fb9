import QtQuick
import Vantry

// A reply row's web view, made from its file only when the row first shows one. The file imports
// the web module, so the web engine starts with the first such view, never with the window. Views
// are made one at a time, a frame apart: the web engine sets up each page in one step.
Loader {
    id: root

    // The file of the view, beside this one ("RichReplyView.qml"), and the properties it is made
    // with; later values are passed on to it.
    required property string view
    property var values: ({})
    // Whether the view's height is the one it drew rather than a first guess. A view that does not
    // say is taken at its word once made.
    readonly property bool reported: root.item !== null && root.item.reported !== false

    PacedStart {
        onReadyChanged: root.setSource(Qt.resolvedUrl(root.view), root.values)
    }
    onValuesChanged: {
        if (!root.item)
            return
        for (const name in root.values)
            root.item[name] = root.values[name]
    }
}
