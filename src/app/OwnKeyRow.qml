pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantry

// The editor of one provider's own key: the saved key masked, the key field with Save, the
// Bedrock region, the key-shape warning, the last result and the provider's key page.
ColumnLayout {
    id: root

    required property OwnKeyRowsModel keys
    required property ThemeColors colors
    required property int index
    required property string name
    required property string covers
    required property bool hasKey
    required property string maskedKey
    required property string placeholder
    required property string draft
    required property string region
    required property bool isBedrock
    required property bool isChecking
    required property bool canSave
    required property string warning
    required property string outcomeText
    required property bool outcomeSaved
    required property string outcomeSymbol
    required property string keyPage
    required property string keyPageTitle

    spacing: 6
    Layout.fillWidth: true
    Layout.topMargin: 2
    Layout.bottomMargin: 2

    Rectangle {
        visible: root.index > 0
        Layout.fillWidth: true
        Layout.bottomMargin: 2
        implicitHeight: 1
        color: root.colors.border
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: Theme.spacing

        ColumnLayout {
            spacing: 1

            Label {
                text: root.name
                textFormat: Text.PlainText
                color: root.colors.textPrimary
                font.pixelSize: Theme.fontSize
                font.weight: Font.Medium
            }
            Label {
                text: root.covers
                textFormat: Text.PlainText
                color: root.colors.textSecondary
                font.pixelSize: Theme.captionFontSize
            }
        }
        Item {
            Layout.fillWidth: true
        }
        Label {
            visible: root.hasKey
            text: root.maskedKey
            textFormat: Text.PlainText
            color: root.colors.textSecondary
            font.family: "monospace"
            font.pixelSize: Theme.captionFontSize
        }
        Button {
            visible: root.hasKey
            flat: true
            text: qsTr("Remove")
            font.pixelSize: Theme.captionFontSize
            palette.buttonText: root.colors.destructive
            onClicked: root.keys.remove(root.index)
        }
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: Theme.spacing

        TextField {
            Layout.fillWidth: true
            echoMode: TextInput.Password
            inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText
            placeholderText: root.placeholder
            text: root.draft
            onTextEdited: root.keys.setDraft(root.index, text)
        }
        BusyIndicator {
            visible: root.isChecking
            running: root.isChecking
            implicitWidth: 24
            implicitHeight: 24
        }
        Button {
            visible: !root.isChecking
            enabled: root.canSave
            text: qsTr("Save")
            onClicked: root.keys.save(root.index)
        }
    }

    RowLayout {
        visible: root.isBedrock
        Layout.fillWidth: true
        spacing: Theme.spacing

        Label {
            textFormat: Text.PlainText
            text: qsTr("Region")
            color: root.colors.textSecondary
            font.pixelSize: Theme.captionFontSize
        }
        TextField {
            Layout.fillWidth: true
            inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
            placeholderText: "us-east-1"
            text: root.region
            onTextEdited: root.keys.setRegion(root.index, text)
        }
    }

    Label {
        visible: root.warning !== ""
        Layout.fillWidth: true
        text: root.warning
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: root.colors.caution
        font.pixelSize: Theme.captionFontSize
    }

    RowLayout {
        visible: root.outcomeText !== ""
        Layout.fillWidth: true
        spacing: Theme.spacingSmall

        Text {
            Layout.alignment: Qt.AlignTop
            text: root.outcomeSymbol
            textFormat: Text.PlainText
            font.family: root.keys.symbolFamily
            font.pixelSize: Theme.fontSize
            color: root.outcomeSaved ? root.colors.success : root.colors.destructive
        }
        Label {
            Layout.fillWidth: true
            text: root.outcomeText
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: root.outcomeSaved ? root.colors.success : root.colors.destructive
            font.pixelSize: Theme.captionFontSize
        }
    }

    Label {
        visible: root.keyPage !== ""
        text: root.keyPageTitle
        textFormat: Text.PlainText
        color: root.colors.accent
        font.pixelSize: Theme.captionFontSize

        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: Qt.openUrlExternally(root.keyPage)
        }
    }
}
