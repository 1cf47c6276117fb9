import QtQuick

// A sheet's content, made by its address the first time `wanted` holds and kept after: its views
// load when the sheet first opens, not with the window. `properties` are the content's first
// values; a Binding beside it keeps any that change.
Loader {
    id: root

    required property url address
    required property bool wanted
    property var properties: ({})

    focus: true
    onWantedChanged: root.follow()
    Component.onCompleted: root.follow()

    function follow() {
        if (root.wanted && root.item === null)
            root.setSource(root.address, root.properties)
    }
}
