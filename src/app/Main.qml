pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Vantry

// The application's one window; its owner makes the models it shows.
ApplicationWindow {
    id: root

    required property AuthViewModel auth
    required property ContentViewModel content
    required property SignedInModels signedIn

    width: 1100
    height: 720
    minimumWidth: 640
    minimumHeight: 480
    visible: true
    title: "Vantry"
    color: Theme.background

    // The desktop's own keys: Ctrl+Q quits, Ctrl+W closes the window (and so quits as well).
    Shortcut {
        sequences: [StandardKey.Quit]
        context: Qt.ApplicationShortcut
        onActivated: Qt.quit()
    }
    Shortcut {
        sequences: [StandardKey.Close]
        onActivated: root.close()
    }

    ContentView {
        anchors.fill: parent
        auth: root.auth
        content: root.content
        signedIn: root.signedIn
    }
}
