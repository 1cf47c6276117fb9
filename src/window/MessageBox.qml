pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantry

// The composer's rounded box: the Voduzo chip while the tools are on, the strip of attached
// photos, and the text field with the command chip in front of it. The field grows from one line
// to six; Return sends, Shift+Return starts a new line.
Rectangle {
    id: root

    required property ChatViewModel viewModel
    required property ComposerPresenter presenter

    readonly property bool hasChip: root.presenter.chipText !== ""
    // Six lines of the field's font; past that it scrolls.
    readonly property real maximumFieldHeight: 6 * metrics.lineSpacing

    // Page Up, Page Down, Home or End pressed while the field is empty: they scroll the list.
    signal listKeyPressed(int key)

    implicitHeight: column.implicitHeight + 22
    radius: 20
    color: Theme.surface
    border.width: 1
    border.color: root.hasChip ? Qt.rgba(Theme.colors.codeAccent.r, Theme.colors.codeAccent.g,
                                         Theme.colors.codeAccent.b, 0.6)
                               : Theme.border

    FontMetrics {
        id: metrics

        font: field.font
    }
    ColumnLayout {
        id: column

        x: 16
        y: 11
        width: root.width - 32
        spacing: 8

        VoduzoChip {
            Layout.alignment: Qt.AlignLeft
            Layout.maximumWidth: column.width
            shown: root.presenter.showsVoduzoChip
            viewModel: root.viewModel
            presenter: root.presenter
        }
        Row {
            objectName: "attachmentStrip"
            visible: root.viewModel.pendingAttachments.length > 0
            // Room for the remove buttons that overhang the top edge.
            topPadding: 5
            spacing: 8

            Repeater {
                model: root.viewModel.pendingAttachments

                AttachmentThumbnail {
                    required property string modelData

                    filename: modelData
                    size: 52
                    removable: true
                    onRemove: root.viewModel.removeAttachment(modelData)
                }
            }
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 8

            CommandChip {
                Layout.alignment: Qt.AlignVCenter
                text: root.presenter.chipText
                onRelease: root.presenter.releaseCommand()
            }
            ScrollView {
                id: scroller

                objectName: "composerScroller"
                Layout.fillWidth: true
                Layout.preferredHeight: Math.min(field.implicitHeight, root.maximumFieldHeight)
                ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

                TextArea {
                    id: field

                    objectName: "composerField"
                    padding: 0
                    background: null
                    enabled: root.presenter.fieldEnabled
                    textFormat: TextEdit.PlainText
                    wrapMode: TextEdit.Wrap
                    color: Theme.textPrimary
                    selectionColor: Theme.accent
                    placeholderText: root.presenter.placeholder
                    placeholderTextColor: Theme.textTertiary
                    font.pixelSize: Theme.fontSize
                    // Shaping a line of megabytes costs Qt most of its layout; such a line is drawn
                    // unshaped (kerned, without ligatures) while it is held.
                    font.preferShaping: !link.holdsLongLine
                    Keys.onReturnPressed: event => root.submit(event)
                    Keys.onEnterPressed: event => root.submit(event)
                    Keys.onPressed: event => {
                        const listKey = event.key === Qt.Key_PageUp || event.key === Qt.Key_PageDown
                                      || event.key === Qt.Key_Home || event.key === Qt.Key_End
                        if (listKey && field.length === 0 && event.modifiers === Qt.NoModifier) {
                            event.accepted = true
                            root.listKeyPressed(event.key)
                        }
                    }
                }
            }
        }
    }
    // What is typed reaches the view model, and the view model's own changes (clearing on send, a
    // command becoming the chip, a chosen suggestion) reach the field with the cursor at the end.
    ComposerTextLink {
        id: link

        field: field
        viewModel: root.viewModel
    }
    // A pasted log or file is drawn only where it is in view, not whole at every key.
    TextViewportCulling {
        textEdit: field
        length: field.length
    }

    // Return sends whatever the view model makes of it; with Shift it breaks the line.
    function submit(event: KeyEvent) {
        event.accepted = true
        if (event.modifiers & Qt.ShiftModifier)
            field.insert(field.cursorPosition, "\n")
        else
            root.send()
    }
    // The Send button and Return: the field's history goes with what is sent.
    function send() {
        link.send()
    }
}
