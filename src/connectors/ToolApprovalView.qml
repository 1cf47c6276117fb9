pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantry

// Asks the user to allow or refuse one action and reports the choice. The risk sets the look; the
// summary is the caller's text, shown verbatim and selectable, scrolling when long. Return allows
// a read, a write or a file edit while the sheet has focus; an alarming action is allowed only by
// its own button.
Rectangle {
    id: root

    required property string risk
    required property string summary

    readonly property ApprovalPresenter presenter: ApprovalPresenter {
        risk: root.risk
        summary: root.summary
    }
    readonly property color tint: root.presenter.tint === ApprovalPresenter.Warning ? Theme.colors.caution
                                                                                     : Theme.accent

    // True allows the action.
    signal decision(bool allow)

    objectName: "ToolApprovalView"
    implicitWidth: 440
    implicitHeight: column.implicitHeight + 2 * column.anchors.margins
    color: Theme.background
    radius: Theme.radius
    // Black on the dimmed window needs an edge.
    border.color: Theme.border
    focus: true
    Keys.onReturnPressed: event => root.returnPressed(event)
    Keys.onEnterPressed: event => root.returnPressed(event)
    onVisibleChanged: {
        if (root.visible)
            root.forceActiveFocus()
    }

    ColumnLayout {
        id: column

        anchors.fill: parent
        anchors.margins: 24
        spacing: 16

        RowLayout {
            spacing: 10

            SymbolIcon {
                objectName: "approvalSymbol"
                symbol: root.presenter.symbol
                size: Theme.title2FontSize
                color: root.tint
            }
            Text {
                objectName: "approvalLabel"
                Layout.fillWidth: true
                text: root.presenter.label
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.textPrimary
                font.pixelSize: Theme.fontSize
                font.weight: Font.Bold
            }
        }
        Rectangle {
            objectName: "approvalSummaryBox"
            Layout.fillWidth: true
            implicitHeight: scroller.height + 2 * scroller.anchors.margins
            color: Theme.surface
            radius: 8
            clip: true

            ScrollView {
                id: scroller

                objectName: "approvalSummaryScroll"
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.margins: 12
                height: root.presenter.isLong ? 280 : summaryText.implicitHeight
                contentWidth: availableWidth
                ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
                ScrollBar.vertical.policy: root.presenter.isLong ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff

                TextEdit {
                    id: summaryText

                    objectName: "approvalSummary"
                    width: scroller.availableWidth
                    text: root.summary
                    textFormat: TextEdit.PlainText
                    readOnly: true
                    selectByMouse: true
                    selectByKeyboard: true
                    wrapMode: TextEdit.Wrap
                    color: Theme.textPrimary
                    selectionColor: Theme.accent
                    font.family: root.presenter.monospaced ? root.presenter.fixedFamily : Qt.application.font.family
                    font.pixelSize: root.presenter.monospaced ? Theme.subheadlineFontSize : Theme.fontSize
                }
            }
        }
        Text {
            Layout.fillWidth: true
            text: qsTr("The assistant asked to do this. It has not happened yet.")
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.textSecondary
            font.pixelSize: Theme.captionFontSize
        }
        Text {
            objectName: "approvalUndoNote"
            Layout.fillWidth: true
            visible: root.presenter.undoNote !== ""
            text: root.presenter.undoNote
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.colors.caution
            font.pixelSize: Theme.captionFontSize
        }
        RowLayout {
            Layout.fillWidth: true

            Button {
                id: denyButton

                objectName: "denyButton"
                text: qsTr("Don't allow")
                flat: true
                Accessible.name: denyButton.text
                onClicked: root.decision(false)

                contentItem: Text {
                    text: denyButton.text
                    textFormat: Text.PlainText
                    color: Theme.textSecondary
                    opacity: denyButton.down ? 0.7 : 1
                    font.pixelSize: Theme.fontSize
                }
                background: null
            }
            Item {
                Layout.fillWidth: true
            }
            SheetButton {
                objectName: "allowButton"
                colors: Theme.colors
                prominent: true
                tint: root.tint
                text: root.presenter.allowTitle
                onClicked: root.decision(true)
            }
        }
    }

    function returnPressed(event: KeyEvent) {
        event.accepted = true
        if (root.presenter.allowsOnReturn)
            root.decision(true)
    }
}
