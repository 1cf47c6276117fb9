pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Vantry

// The agents bar: always-on Voduzo while it is on, then one row per running side task, in the
// order they were started. Rows come and go with a short ease.
RunStatusBar {
    id: root

    required property RunStatusPresenter status

    shown: root.status.agentsShown
    animated: true

    ColumnLayout {
        width: parent.width
        spacing: 7

        SideTaskRow {
            objectName: "alwaysOnRow"
            Layout.fillWidth: true
            visible: root.status.alwaysOnShown
            symbol: "infinity"
            title: qsTr("Always-on Voduzo")
            detail: root.status.alwaysOnGoal
            working: root.status.alwaysOnWorking
            status: root.status.alwaysOnStatus
            buttonText: qsTr("Turn off")
            onButtonClicked: root.status.turnOffAlwaysOn()
        }
        Repeater {
            model: root.status.sideTasks

            SideTaskRow {
                id: sideTask

                required property string taskId
                required property string prompt
                required property string label

                objectName: "sideTaskRow"
                Layout.fillWidth: true
                symbol: "arrow.triangle.branch"
                title: "/btw"
                detail: sideTask.prompt
                status: sideTask.label
                buttonText: qsTr("Stop")
                onButtonClicked: root.status.stopSideTask(sideTask.taskId)
            }
        }
    }
}
