pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Vantry

// One line under the composer in Code mode: model · folder · whose key · edit mode.
Label {
    id: root

    required property CodeBarsPresenter bars

    leftPadding: 24
    rightPadding: 24
    bottomPadding: 8
    text: root.bars.statusLine
    textFormat: Text.PlainText
    elide: Text.ElideMiddle
    maximumLineCount: 1
    horizontalAlignment: Text.AlignLeft
    color: Theme.textTertiary
    font.family: "DejaVu Sans Mono"
    font.pixelSize: Theme.captionFontSize
}
