import QtQuick
import QtQuick.Controls
import Qt.labs.qmlmodels
import Vantry

// The open conversation, the activity card while a run lasts, and the empty state when there is
// neither. Its rows are the conversation's blocks: a user's message is a row, a reply its head
// (badge and media) and then a row per block of its text, each drawn by its kind's delegate, so a
// long reply is made, kept for reuse and estimated row by row like any other rows. It goes to its
// end when messages come or go or another chat opens, and to the card when the activity changes.
// Beyond that, it keeps its end shown while the last rows grow (a streamed reply, a reply's rows
// coming in slices, a web view's height coming late), until the user scrolls away: a reply is read
// from its end, however long.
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
    // Whether the list keeps its end shown, and whether it is on its way there.
    readonly property bool followsEnd: follower.following
    readonly property bool scrolling: follower.scrolling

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

    EndFollower {
        id: follower

        list: root
        contentY: root.contentY
        contentHeight: root.contentHeight
        originY: root.originY
        count: root.count
        moving: root.moving
        // The card and the space under it, while there is one.
        trailing: root.activity.present && root.footerItem ? root.footerItem.height : 0
    }

    PendingRowFinisher {
        list: root
        model: root.blocks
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
                follower.follow(250)
        }
        // Another chat, maybe with as many messages: it opens at its end too.
        function onModelReset() {
            if (root.count > 0)
                follower.follow(250)
        }
    }
    Connections {
        target: root.windowState.viewModel

        // Another chat, or a new one: the rows kept for reuse go with the chat they drew. A pooled
        // row keeps its text laid out until a row of its kind is wanted again, which the next chat
        // may never ask for; the rows the old chat's removal pools are pooled by the layout first.
        function onCurrentConversationIDChanged() {
            root.forceLayout()
            root.reuseItems = false
            root.reuseItems = true
        }
    }
    Connections {
        target: root.activity

        function onActivityChanged() {
            if (root.activity.present)
                follower.follow(200)
        }
    }

    // Page Up and Page Down move by most of a screen, Home and End go to the first and last row.
    function scrollByKey(key: int) {
        follower.scrollByKey(key)
    }
}
