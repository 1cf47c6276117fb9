pragma ComponentBehavior: Bound
import QtQuick
import QtWebEngine
import Vantry

// A web view that runs one of our pages and nothing else: every navigation is decided by its
// controller, and it opens no window, dialog, picker, download or permission.
WebEngineView {
    id: root

    required property WebViewController controller

    profile: root.controller.profile
    backgroundColor: "transparent"
    Component.onCompleted: root.controller.view = root
    // A view lives on for a moment after its context is gone (a row let go, a list's delegate
    // thrown away), and QtWebEngine cannot hand a navigation to a view without one: stop the
    // page and take no more.
    Component.onDestruction: {
        if (root.controller.view === root)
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
    settings.errorPageEnabled: false
    settings.unknownUrlSchemePolicy: WebEngineSettings.DisallowUnknownUrlSchemes

    onJavaScriptConsoleMessage: (level, message) => root.controller.consoleMessage(message)
    onLoadingChanged: loadingInfo => {
        if (loadingInfo.status === WebEngineView.LoadSucceededStatus)
            root.controller.loadFinished(loadingInfo.url, true);
    }
    onNavigationRequested: request => root.controller.navigationRequested(request)
    onNewWindowRequested: request => root.controller.newWindowRequested(request)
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
