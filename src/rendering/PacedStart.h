#pragma once

#include <QObject>
#include <QtQml/qqmlparserstatus.h>
#include <QtQml/qqmlregistration.h>

// Lets costly starts take turns: each PacedStart becomes `ready` in the order they were made, one
// every other turn of the event loop, so that starting many (a long reply's web views, each a
// page the web engine sets up in one step of most of a frame, in the turn after) never puts two
// into one turn. One made while none waits is ready at once. Made inactive, or set so, it leaves
// its place and is not ready; made active again it waits for a turn anew, as though just made (a
// row a list takes again for other content starts its view again in its own turn).
class PacedStart : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged FINAL)
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged FINAL)

public:
    explicit PacedStart(QObject *parent = nullptr);
    ~PacedStart() override;

    [[nodiscard]] bool ready() const { return m_ready; }
    [[nodiscard]] bool active() const { return m_active; }
    void setActive(bool active);

    void classBegin() override {}
    void componentComplete() override;

    // Makes the next waiting one ready.
    static void startNext();

Q_SIGNALS:
    void readyChanged();
    void activeChanged();

private:
    void wait();

    bool m_ready = false;
    bool m_active = true;
    bool m_complete = false;
};
