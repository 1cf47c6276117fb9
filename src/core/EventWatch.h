#pragma once

#include <QObject>
#include <QPointer>

// Moves `filter` from the object `watched` holds to `object` (either may be none): a filter that
// follows, say, the window its item is in watches that one window only.
template <class T>
void watchEvents(QPointer<T> &watched, T *object, QObject *filter)
{
    if (watched == object)
        return;
    if (watched)
        watched->removeEventFilter(filter);
    watched = object;
    if (watched)
        watched->installEventFilter(filter);
}
