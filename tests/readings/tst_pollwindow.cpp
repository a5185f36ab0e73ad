#include "readings/PollWindow.h"

#include <QTest>

namespace {
// Feeds `count` replies that spent `queued` of their time at the radio.
void feed(PollWindow& window, int count, double queued, bool clients = false) {
    for (int i = 0; i < count; ++i)
        window.answered(100.0, 100.0 * (1 - queued), clients);
}
} // namespace

class TestPollWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void followsTheRadiosQueue_data();
    void followsTheRadiosQueue();
    void clientsAskingShrinkIt();
    void burstAfterIdleAndUnknownMetersLeftOut();
    void quickestReplyForgetsOldRoutes();
};

void TestPollWindow::followsTheRadiosQueue_data() {
    QTest::addColumn<int>("ceiling");
    QTest::addColumn<QList<double>>("queued"); // a share per stretch of 200 replies
    QTest::addColumn<int>("size");
    QTest::newRow("never queued: up to the setting") << 32 << QList<double>{0.0} << 32;
    QTest::newRow("setting below the start") << 2 << QList<double>{0.0} << 2;
    QTest::newRow("always queued: down to one") << 32 << QList<double>{0.9} << 1;
    QTest::newRow("queued a little: held") << 32 << QList<double>{0.15} << 4;
    QTest::newRow("grows, then backs off") << 32 << QList<double>{0.0, 0.9} << 1;
    QTest::newRow("backs off, then grows by one a round")
        << 64 << QList<double>{0.3, 0.0} << 1 + 200 / 16;
}

void TestPollWindow::followsTheRadiosQueue() {
    QFETCH(int, ceiling);
    QFETCH(QList<double>, queued);
    QFETCH(int, size);
    PollWindow window(ceiling);
    for (const double share : queued)
        feed(window, 200, share);
    QCOMPARE(window.size(), size);
}

void TestPollWindow::clientsAskingShrinkIt() {
    PollWindow window(32);
    feed(window, 3 * 16, 0.0); // three rounds: 4, 8, 16, 32
    QCOMPARE(window.size(), 32);
    // What is fine for the poller alone is too much beside a client.
    feed(window, 32, 0.15);
    QCOMPARE(window.size(), 32);
    feed(window, 32, 0.15, true);
    QCOMPARE(window.size(), 24);
}

void TestPollWindow::burstAfterIdleAndUnknownMetersLeftOut() {
    PollWindow window(32);
    for (int i = 0; i < 100; ++i)
        window.answered(100.0, -1, false); // meters heard for the first time
    QCOMPARE(window.size(), 4);
    window.idle();
    feed(window, 4, 0.9); // the burst that follows idleness queues
    feed(window, 16, 0.0);
    QCOMPARE(window.size(), 8);
}

void TestPollWindow::quickestReplyForgetsOldRoutes() {
    QuickestReply quickest;
    QCOMPARE(quickest.note(80), -1.0);
    QCOMPARE(quickest.note(120), 80.0);
    QCOMPARE(quickest.note(50), 50.0);
    // The route grew longer: within 32 replies the quickest is a reply on the new one.
    double last = 0;
    for (int i = 0; i < 32; ++i)
        last = quickest.note(200 + i);
    QVERIFY(last >= 200);
}

QTEST_GUILESS_MAIN(TestPollWindow)
#include "tst_pollwindow.moc"
