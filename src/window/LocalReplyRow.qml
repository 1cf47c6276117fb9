import QtQuick
import Vantry

// A command's answer made without a model, on its own: its Markdown in a bordered card, with no
// badge or media. The message list draws these with ReplyRow itself (see there).
ReplyRow {
    local: true
    badgeText: ""
    model: ""
    imageFilename: ""
    videoFilename: ""
}
