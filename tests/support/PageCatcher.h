#pragma once

#include "platform/DesktopOpener.h"

#include <QList>
#include <QUrl>

// A desktop opener that keeps the pages it is given instead of opening them; with `opens` false
// it is a desktop where nothing opens a page.
struct PageCatcher {
    QList<QUrl> opened;
    bool opens = true;
    DesktopOpener opener{[this](const QUrl &url) {
        if (!opens)
            return false;
        opened.append(url);
        return true;
    }};
};
