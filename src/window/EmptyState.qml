pragma ComponentBehavior: Bound
import QtQuick
import Vantry

// An empty chat: the greeting and its hints, or the notice that no model can be reached.
Column {
    id: root

    required property EmptyStatePresenter presenter

    topPadding: 140
    leftPadding: 32
    rightPadding: 32
    spacing: 10

    readonly property real lineWidth: width - leftPadding - rightPadding

    Text {
        objectName: "greeting"
        visible: root.presenter.configured
        width: root.lineWidth
        text: root.presenter.greeting
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        color: Theme.textPrimary
        font.pixelSize: 32
        font.weight: Font.DemiBold
    }
    Column {
        visible: root.presenter.configured
        width: root.lineWidth
        spacing: 4

        Repeater {
            model: root.presenter.hints
            delegate: Text {
                required property string modelData

                width: root.lineWidth
                text: modelData
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                color: Theme.textTertiary
                font.pixelSize: Theme.subheadlineFontSize
            }
        }
    }

    SymbolIcon {
        visible: !root.presenter.configured
        width: root.lineWidth
        horizontalAlignment: Text.AlignHCenter
        symbol: "exclamationmark.triangle"
        size: 44
        color: Theme.textTertiary
    }
    Text {
        objectName: "noModelTitle"
        visible: !root.presenter.configured
        width: root.lineWidth
        text: root.presenter.noModelTitle
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        color: Theme.textPrimary
        font.pixelSize: Theme.titleFontSize
        font.weight: Font.DemiBold
    }
    Text {
        visible: !root.presenter.configured
        width: root.lineWidth
        text: root.presenter.noModelText
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        color: Theme.textTertiary
        font.pixelSize: Theme.subheadlineFontSize
    }
}
