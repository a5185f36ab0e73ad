/*
 * Checks the two routes of SendToCoordinator. With ComLink false the frames wait in ToCoordQueue
 * in sending order; with an untouched LinkState they go straight to the serial port, here the
 * slave side of a pseudo-terminal.
 */
#include "link/CoordinatorLink.h"
#include "link/Frame.h"
#include "support/Pty.h"

#include <QTest>

class TestCoordinatorLink : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void tcpLinkQueuesInOrder();
    void serialLinkWritesAtOnce();
};

void TestCoordinatorLink::tcpLinkQueuesInOrder() {
    LinkState state;
    state.ComLink = false;
    CoordinatorLink link(state);
    QVERIFY(link.SendToCoordinator(BuildFrame(0x8B, QByteArray(1, '\0'))));
    QVERIFY(link.SendToCoordinator(BuildFrame(0x03, {})));
    QCOMPARE(state.ToCoordQueue.count(), 2);
    QCOMPARE(state.ToCoordQueue.take().Msg, QByteArray::fromHex("3C8B01008A3E"));
    QCOMPARE(state.ToCoordQueue.take().Msg, QByteArray::fromHex("3C0300033E"));
}

void TestCoordinatorLink::serialLinkWritesAtOnce() {
    Pty pty;
    QVERIFY(pty.isValid());
    LinkState state;
    CoordinatorLink link(state);
    // A closed port is reported by the return value. The empty queue at the end shows that this
    // refused frame was not put aside either.
    QVERIFY(!link.SendToCoordinator(BuildFrame(0x8B, QByteArray(1, '\0')))); // port closed
    link.Com().setPortName(pty.slavePath());
    QVERIFY(link.Com().open(QIODevice::ReadWrite));
    QVERIFY(link.SendToCoordinator(BuildFrame(0x8B, QByteArray(1, '\0'))));
    // No event loop runs here, so the buffered bytes have to be pushed out before the read.
    link.Com().flush();
    QCOMPARE(pty.read(6), QByteArray::fromHex("3C8B01008A3E"));
    QVERIFY(state.ToCoordQueue.isEmpty());
}

QTEST_GUILESS_MAIN(TestCoordinatorLink)
#include "tst_coordinatorlink.moc"
