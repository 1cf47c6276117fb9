pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantry

// "Connectors assigned to you": each assignment with its own completion and Dismiss.
ColumnLayout {
    id: root

    required property DeveloperWorkspaceModel workspace

    spacing: 12

    Label {
        text: "Connectors assigned to you"
        textFormat: Text.PlainText
        color: Theme.textPrimary
        font.pixelSize: Theme.fontSize
        font.weight: Font.DemiBold
    }
    Label {
        objectName: "noAssignmentsText"
        visible: root.workspace.assignmentRows.length === 0
        text: "No connectors waiting for your authorization."
        textFormat: Text.PlainText
        color: Theme.textPrimary
        font.pixelSize: Theme.captionFontSize
    }
    Repeater {
        model: root.workspace.assignmentRows

        RowLayout {
            id: assignment

            required property var modelData

            objectName: "assignmentRow"
            spacing: Theme.spacing

            Label {
                text: assignment.modelData.name
                textFormat: Text.PlainText
                color: Theme.textPrimary
                font.pixelSize: Theme.captionFontSize
            }
            SheetButton {
                objectName: "completeAssignmentButton"
                colors: Theme.colors
                text: assignment.modelData.actionLabel
                onClicked: root.workspace.completeAssignment(assignment.modelData.id)
            }
            SheetButton {
                objectName: "dismissAssignmentButton"
                colors: Theme.colors
                text: "Dismiss"
                onClicked: root.workspace.dismissAssignment(assignment.modelData.id)
            }
        }
    }
}
