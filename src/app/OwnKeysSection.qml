pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantry

// "Your Own API Keys": a row per provider, then which key the chat's model uses.
SettingsSection {
    id: root

    required property OwnKeyRowsModel keys

    title: qsTr("Your Own API Keys")
    footer: qsTr("Stored on this device. A model one of your keys covers goes straight to that provider and is billed by them. Pictures and video use only an OpenRouter key.")

    RowLayout {
        objectName: "keysUnreadable"
        visible: root.keys.keysUnreadable
        Layout.fillWidth: true
        spacing: Theme.spacing

        Label {
            Layout.fillWidth: true
            textFormat: Text.PlainText
            text: qsTr("The keyring is locked, so your saved keys could not be read. Nothing is saved until they can be. Unlock it and try again.")
            wrapMode: Text.Wrap
            color: root.colors.caution
            font.pixelSize: Theme.captionFontSize
        }
        Button {
            text: qsTr("Try Again")
            onClicked: root.keys.readKeysAgain()
        }
    }

    Repeater {
        model: root.keys

        delegate: OwnKeyRow {
            keys: root.keys
            colors: root.colors
        }
    }

    Rectangle {
        visible: root.keys.hasAnswer
        Layout.fillWidth: true
        implicitHeight: 1
        color: root.colors.border
    }
    RowLayout {
        visible: root.keys.hasAnswer
        Layout.fillWidth: true

        Label {
            text: root.keys.answerLabel
            textFormat: Text.PlainText
            color: root.colors.textPrimary
            font.pixelSize: Theme.fontSize
        }
        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignRight
            text: root.keys.answerValue
            textFormat: Text.PlainText
            elide: Text.ElideLeft
            color: root.colors.textSecondary
            font.pixelSize: Theme.fontSize
        }
    }
}
