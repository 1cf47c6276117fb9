pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Vantry

// A picker of texts the server sent, each entry drawn as plain text.
ComboBox {
    id: root

    delegate: ItemDelegate {
        id: entry

        required property string modelData
        required property int index

        objectName: "pickerEntry"
        width: root.width
        highlighted: root.highlightedIndex === entry.index
        contentItem: Text {
            text: entry.modelData
            textFormat: Text.PlainText
            elide: Text.ElideRight
            verticalAlignment: Text.AlignVCenter
            color: Theme.textPrimary
            font: entry.font
        }
    }
}
