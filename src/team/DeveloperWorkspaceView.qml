pragma ComponentBehavior: Bound
import QtQuick
import Vantry

// The developer team workspace; its content is still to come. It closes itself with Done.
SheetPlaceholder {
    id: root

    objectName: "DeveloperWorkspaceView"
    title: "Developer workspace"
}
