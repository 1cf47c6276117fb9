pragma ComponentBehavior: Bound
import QtQuick
import QtWebEngine
import Vantry
import Vantry.Web

// A web view that runs one of our pages and nothing else: every navigation is decided by its
// controller, and it opens no window, dialog, picker, download or permission. Rows of a list hold
// it through WebViewHost, which makes it in a context that outlives the row's.
WebEngineView {
    id: root

    // Null once the controller is gone: the view then decides nothing and refuses everything.
    required property WebViewController controller
    // The controller's profile, given once: the view never falls back to a default one.
    required property WebEngineProfile sandboxProfile
    // Whether the page takes clicks and keys.
    property bool interactive: true
    property bool scrollBars: true

    profile: root.sandboxProfile
    backgroundColor: "transparent"
    enabled: root.interactive
    activeFocusOnPress: root.interactive
    Component.onCompleted: root.controller.view = root
    Component.onDestruction: {
        if (root.controller && root.controller.view === root)
            root.controller.view = null
        root.stop()
    }

    settings.javascriptCanOpenWindows: false
    settings.javascriptCanAccessClipboard: false
    settings.javascriptCanPaste: false
    settings.pluginsEnabled: false
    settings.pdfViewerEnabled: false
    settings.dnsPrefetchEnabled: false
    settings.localStorageEnabled: false
    settings.localContentCanAccessRemoteUrls: false
    settings.localContentCanAccessFileUrls: false
    settings.fullScreenSupportEnabled: false
    settings.screenCaptureEnabled: false
    settings.hyperlinkAuditingEnabled: false
    settings.allowWindowActivationFromJavaScript: false
    settings.webRTCPublicInterfacesOnly: true
    settings.focusOnNavigationEnabled: false
    settings.navigateOnDropEnabled: false
    settings.showScrollBars: root.scrollBars
    settings.errorPageEnabled: false
    settings.unknownUrlSchemePolicy: WebEngineSettings.DisallowUnknownUrlSchemes

    // A view whose controller went decides nothing itself: its navigations are refused. Its
    // console lines go to the controller directly, without script.
    onRenderProcessTerminated: (terminationStatus, exitCode) => {
        if (root.controller)
            root.controller.rendererTerminated();
    }
    onLoadingChanged: loadingInfo => {
        if (root.controller && loadingInfo.status === WebEngineView.LoadSucceededStatus)
            root.controller.loadFinished(loadingInfo.url, true);
    }
    onNavigationRequested: request => {
        if (root.controller)
            root.controller.navigationRequested(request);
        else
            request.reject();
    }
    onNewWindowRequested: request => {
        if (root.controller)
            root.controller.newWindowRequested(request);
    }
    onFeaturePermissionRequested: (securityOrigin, feature) => root.grantFeaturePermission(securityOrigin, feature, false)
    onFullScreenRequested: request => request.reject()
    onRegisterProtocolHandlerRequested: request => request.reject()
    onFileSystemAccessRequested: request => request.reject()
    onQuotaRequested: request => request.reject()
    onJavaScriptDialogRequested: request => {
        request.accepted = true;
        request.dialogReject();
    }
    onFileDialogRequested: request => {
        request.accepted = true;
        request.dialogReject();
    }
    onColorDialogRequested: request => {
        request.accepted = true;
        request.dialogReject();
    }
    onAuthenticationDialogRequested: request => {
        request.accepted = true;
        request.dialogReject();
    }
    onContextMenuRequested: request => request.accepted = true
}
