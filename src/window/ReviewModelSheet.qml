pragma ComponentBehavior: Bound
import QtQuick
import Vantry

// Picks the model that builds the review; its content is still to come.
SheetPlaceholder {
    id: root

    required property ChatViewModel viewModel

    objectName: "ReviewModelSheet"
    title: "Review"
}
