import QtQuick
import QtQuick.Controls
import Qt.labs.qmlmodels
import Vantry

// The open conversation, the activity card while a run lasts, and the empty state when there is
// neither. Its rows are the conversation's blocks: a user's message is a row, a reply its head
// (badge and media) and then a row per block of its text, each drawn by its kind's delegate, so a
// long reply is made, kept for reuse and estimated row by row like any other rows. It scrolls by
// itself when messages come or go or another chat opens (to the last row) and when the activity
// changes (to the card), never when a message's text changes; but while it shows its end it keeps
// it shown as rows grow (a web view's height comes late) or the list gets shorter.
ListView {
    id: root

    required property ChatWindowState windowState

    readonly property MessagesModel messages: root.windowState.messages
    readonly property MessageBlocksModel blocks: root.windowState.blocks
    readonly property ActivityPresenter activity: root.windowState.activity

    // The footer's space under the last row, and under the card.
    readonly property real endMargin: 20
    // The space above each message.
    readonly property real messageSpacing: 20
    // Whether the list keeps its end shown: set when a scroll to the end finishes or the user
    // scrolls there, cleared when the user scrolls away.
    property bool followsEnd: true
    // How far below the end (the last row's or the card's bottom) the visible part reaches while
    // following it, and where the list was then: a move from elsewhere is someone else's.
    property real endOffset: 0
    property real endY: 0
    // True while the list moves itself, so the move is not taken for the user's.
    property bool placing: false
    // Where the running scroll goes: a row, or the card for -1.
    property int scrollTarget: -1
    readonly property bool scrollingToCard: root.scrolling.running && root.scrollTarget < 0
    // The running scroll, so a new one replaces it. Rows laid out on the way may differ from the
    // estimate it started with: at its end the target is placed exactly.
    property NumberAnimation scrolling: NumberAnimation {
        target: root
        property: "contentY"
        easing.type: Easing.OutQuad
        onFinished: {
            root.placing = true
            if (root.scrollTarget < 0)
                root.positionViewAtEnd()
            else if (root.scrollTarget < root.count)
                root.positionViewAtIndex(root.scrollTarget, ListView.End)
            root.placing = false
            // Rows made on the way may have moved the end since: it is kept from now on.
            root.noteEnd(root.scrollTarget < 0 || root.scrollTarget === root.count - 1)
        }
    }

    objectName: "messageList"
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    model: root.blocks
    // Rows scrolled away are kept and given the next row of their kind instead of being made again
    // from nothing: a flick leaves far less for the script engine's collector.
    reuseItems: true
    // Rows about a screen beyond either edge are made ahead, by incubation, and kept: a page near
    // the view is drawn before it scrolls in, and stays while the reader moves about it.
    cacheBuffer: root.height
    ScrollBar.vertical: ScrollBar {}

    onContentHeightChanged: root.keepEnd()
    onHeightChanged: root.keepEnd()
    onContentYChanged: {
        if (!root.placing && !root.scrolling.running)
            root.noteEnd(false)
    }

    Binding {
        target: root.blocks
        property: "linkColor"
        value: Theme.accent
    }

    // One notch of the wheel moves about three lines, over text and over the replies' web views.
    WheelScroller {
        flickable: root
    }

    header: Item {
        width: root.width
        // Each message's first row has the space above it; the empty state has its own.
        height: emptyState.visible ? 20 + emptyState.height : 0

        EmptyState {
            id: emptyState

            objectName: "emptyState"
            y: 20
            width: parent.width
            visible: root.count === 0 && !root.activity.present
            presenter: root.windowState.emptyState
        }
    }
    footer: Item {
        id: footer

        width: root.width
        height: root.activity.present ? card.height + 2 * root.endMargin : root.endMargin
        onHeightChanged: {
            if (root.scrollingToCard)
                root.scrollTo(-1, 200)
        }

        ActivityCard {
            id: card

            objectName: "activityCard"
            y: 20
            width: parent.width
            activity: root.activity
            visible: opacity > 0
            opacity: root.activity.present ? 1 : 0
            onScreen: footer.y + footer.height > root.contentY && footer.y < root.contentY + root.height
            onStop: root.windowState.viewModel.stopRun()

            Behavior on opacity {
                NumberAnimation {
                    duration: 200
                }
            }
        }
    }

    delegate: DelegateChooser {
        role: "rowKind"

        DelegateChoice {
            roleValue: MessageBlocksModel.User
            delegate: UserMessageRow {
                width: ListView.view.width
                above: root.messageSpacing
            }
        }
        DelegateChoice {
            roleValue: MessageBlocksModel.ReplyHead
            delegate: ReplyHead {
                width: ListView.view.width
                above: root.messageSpacing
            }
        }
        DelegateChoice {
            roleValue: MessageBlocksModel.LocalUserLine
            delegate: LocalUserLine {
                width: ListView.view.width
                above: root.messageSpacing
            }
        }
        DelegateChoice {
            roleValue: MessageBlocksModel.LocalReply
            delegate: LocalReplyRow {
                width: ListView.view.width
                above: root.messageSpacing
            }
        }
        // Every other row is a block of a reply's text.
        DelegateChoice {
            delegate: ReplyBlockRows {
                side: 24
            }
        }
    }

    Connections {
        target: root.messages

        function onCountChanged() {
            if (root.count > 0)
                root.scrollTo(root.count - 1, 250)
        }
        // Another chat, maybe with as many messages: it opens at its last one too.
        function onModelReset() {
            if (root.count > 0)
                root.scrollTo(root.count - 1, 250)
        }
    }
    Connections {
        target: root.activity

        function onActivityChanged() {
            if (root.activity.present)
                root.scrollTo(-1, 200)
        }
    }

    // Page Up and Page Down move by most of a screen, Home and End go to the first and last row.
    function scrollByKey(key: int) {
        root.scrolling.stop()
        if (key === Qt.Key_Home) {
            root.positionViewAtBeginning()
        } else if (key === Qt.Key_End) {
            root.positionViewAtEnd()
        } else {
            const page = root.height * 0.9
            const top = root.originY - root.topMargin
            const bottom = Math.max(top, root.originY + root.contentHeight + root.bottomMargin - root.height)
            const next = root.contentY + (key === Qt.Key_PageDown ? page : -page)
            root.contentY = Math.min(bottom, Math.max(top, next))
        }
    }

    // Brings the row at `index` (the card for -1) to the bottom of the visible part.
    function scrollTo(index: int, duration: int) {
        root.scrolling.stop()
        root.scrollTarget = index
        root.placing = true
        const from = root.contentY
        if (index < 0)
            root.positionViewAtEnd()
        else
            root.positionViewAtIndex(index, ListView.End)
        const to = root.contentY
        // A scroll of more than a screen starts one screen short of its target: on a longer
        // way the rows go by too fast to read, and each would be made and dropped for nothing
        // (opening a long chat would make every row from the top down).
        const start = Math.max(to - root.height, Math.min(to + root.height, from))
        root.contentY = start
        root.placing = false
        root.scrolling.from = start
        root.scrolling.to = to
        root.scrolling.duration = Math.max(1, duration)
        root.scrolling.start()
    }

    // The bottom of the card while there is one, else of the last row, in the list's content;
    // NaN when that row is not made (far from the visible part).
    function endBottom(): real {
        if (root.activity.present)
            return root.footerItem.y + root.footerItem.height - root.endMargin
        const last = root.itemAtIndex(root.count - 1)
        return last ? last.y + last.height : NaN
    }

    // Follows the end from now on when it shows whole, or when the list has just gone there.
    function noteEnd(wentThere: bool) {
        const reach = root.contentY + root.height - root.endBottom()
        root.followsEnd = wentThere || (root.count === 0 && !root.activity.present) || reach >= -1
        root.endOffset = reach > 0 ? reach : 0
        root.endY = root.contentY
        root.keepEnd()
    }

    // Keeps the end where it was when the rows grow or the list gets shorter. Rows are made and
    // grow while the view moves too, before it tells of its move: then it is not kept.
    function keepEnd() {
        if (!root.followsEnd || root.placing || root.scrolling.running || root.contentY !== root.endY
                || (root.count === 0 && !root.activity.present))
            return
        const end = root.endBottom()
        root.placing = true
        if (isNaN(end))
            root.positionViewAtIndex(root.count - 1, ListView.End)
        else
            root.contentY = Math.max(root.originY - root.topMargin, end + root.endOffset - root.height)
        root.placing = false
        root.endY = root.contentY
    }
}
