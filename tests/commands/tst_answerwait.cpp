#include "StationFixture.h"

#include "commands/AnswerWait.h"
#include "commands/Commands.h"
#include "commands/ConfirmationWait.h"
#include "link/Frame.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

namespace {
// A rejection by the coordinator: state error 0x41.
const QByteArray kRejected = QByteArray::fromHex("3C4B01410B3E");
const QByteArray kPanAnswer = QByteArray::fromHex("3C43021B500A3E");

void deliverAfter(Station& station, int ms, const QByteArray& bytes) {
    QTimer::singleShot(ms, &station, [&station, bytes] { station.ReceiveFromCoordinator(bytes); });
}
} // namespace

class TestAnswerWait : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void answerEndsTheWaitAtOnce();
    void rejectionEndsTheWaitWithTheTimeoutLine();
    void rejectionFromBeforeIsForgotten();
    void noCoordinatorConnectionRunsOut();
    void guardedPressDuringAWaitDoesNothing();
    void confirmationOfTheOwnRequest_data();
    void confirmationOfTheOwnRequest();
};

void TestAnswerWait::answerEndsTheWaitAtOnce() {
    StationFixture fx;
    Commands(fx.station).DeviceCommands(14);
    fx.station.log().clear();
    deliverAfter(fx.station, 10, kPanAnswer);
    QElapsedTimer clock;
    clock.start();
    // At most 10 periods of 500 ms; the answer comes long before.
    QVERIFY(WaitForAnswer(fx.station, &StationFields::ans, 500, kTimeoutText, 10));
    QVERIFY2(clock.elapsed() < 2500, "the wait ran on after the answer");
    QCOMPARE(fx.station.models().config.ePanID(), QStringLiteral("1B50"));
    QCOMPARE(fx.lines().last(), QStringLiteral("PAN ID = 1B50")); // no time-out line after it
}

void TestAnswerWait::rejectionEndsTheWaitWithTheTimeoutLine() {
    StationFixture fx;
    Commands(fx.station).DeviceIndControl_read();
    fx.station.log().clear();
    deliverAfter(fx.station, 10, kRejected);
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!WaitForAnswer(fx.station, &StationFields::ans_DEVICE_IND_CONTROL, 500,
                           kTimeoutTextBlank, 10));
    QVERIFY2(clock.elapsed() < 2500, "the wait ran on after the rejection");
    QVERIFY(!fx.station.fields().CommandRejected);
    const QStringList lines = fx.station.log().lines();
    QVERIFY(lines.size() >= 2);
    QVERIFY2(lines[lines.size() - 2].contains(QStringLiteral("команда не может быть выполнена")),
             qPrintable(lines.join(u'\n')));
    QCOMPARE(lines.last(), QStringLiteral("истек таймаут ")); // plain, after the decoder's line
}

// A rejection left over from a command nobody waited for: the next command's send forgets it,
// so only that command's answer or rejection ends its wait.
void TestAnswerWait::rejectionFromBeforeIsForgotten() {
    StationFixture fx;
    fx.station.fields().CommandRejected = true;
    fx.station.fields().ans = true;
    Commands(fx.station).DeviceCommands(14);
    QVERIFY(!fx.station.fields().CommandRejected);
    QVERIFY(!fx.station.fields().ans);
    fx.station.log().clear();
    deliverAfter(fx.station, 10, kPanAnswer);
    QVERIFY(WaitForAnswer(fx.station, &StationFields::ans, 500, kTimeoutText, 10));
    QCOMPARE(fx.lines().last(), QStringLiteral("PAN ID = 1B50")); // no time-out line after it
}

void TestAnswerWait::noCoordinatorConnectionRunsOut() {
    // The TCP link with no coordinator connected: the request waits in the queue, the wait
    // runs out its cycles and says so.
    StationFixture fx;
    fx.station.setTimeScale(0.01);
    fx.station.fields().cur_timeout = 14;
    Commands(fx.station).DeviceAlias_read();
    fx.station.log().clear();
    QVERIFY(!WaitForAnswer(fx.station, &StationFields::ans_DEVICE_ALIAS, 500, kTimeoutText));
    QCOMPARE(fx.station.log().lines(), QStringList{QStringLiteral("истек таймаут")});
    QCOMPARE(fx.sent(), QList<QByteArray>{QByteArray::fromHex("3C1B001B3E")});
}

void TestAnswerWait::guardedPressDuringAWaitDoesNothing() {
    StationFixture fx;
    fx.station.setTimeScale(0.02);
    bool secondRan = false;
    const auto guardedRead = [&fx](bool StationFields::*flag, auto send) {
        BusyGuard guard(fx.station.fields());
        if (!guard) return false;
        send(Commands(fx.station));
        return WaitForAnswer(fx.station, flag, 500, kTimeoutText);
    };
    QTimer::singleShot(5, &fx.station, [&] {
        QVERIFY(fx.station.fields().zzz);
        secondRan =
            guardedRead(&StationFields::ans_DEVICE_ALIAS, [](Commands c) { c.DeviceAlias_read(); });
        fx.station.ReceiveFromCoordinator(kPanAnswer);
    });
    QVERIFY(guardedRead(&StationFields::ans, [](Commands c) { c.DeviceCommands(14); }));
    QVERIFY(!secondRan);
    QCOMPARE(fx.sent(), QList<QByteArray>{QByteArray::fromHex("3C0300033E")});
    QVERIFY(!fx.station.fields().zzz);
    // Free again: the next press runs.
    QVERIFY(
        !guardedRead(&StationFields::ans_DEVICE_ALIAS, [](Commands c) { c.DeviceAlias_read(); }));
    QCOMPARE(fx.sent().size(), 1);
}

void TestAnswerWait::confirmationOfTheOwnRequest_data() {
    QTest::addColumn<QByteArrayList>("results"); // request number and result of each leave report
    QTest::addColumn<int>("outcome");
    const auto report = [](int number, int result) {
        return QByteArray(1, char(number)) + QByteArray("200000003") + char(result);
    };
    QTest::newRow("own final report")
        << QByteArrayList{report(5, 1), report(5, 2)} << int(Confirmation::Success);
    QTest::newRow("own refusal") << QByteArrayList{report(5, 3)} << int(Confirmation::Failure);
    QTest::newRow("another request's report")
        << QByteArrayList{report(4, 2)} << int(Confirmation::NoAnswer);
    QTest::newRow("taken on, no final report")
        << QByteArrayList{report(5, 1), report(4, 2)} << int(Confirmation::Accepted);
}

// Only the confirmations repeating the request's number count; one that was taken on and then
// heard of no more is told apart from silence.
void TestAnswerWait::confirmationOfTheOwnRequest() {
    QFETCH(QByteArrayList, results);
    QFETCH(int, outcome);
    StationFixture fx;
    fx.station.setTimeScale(0.1);
    ConfirmationWatch watch(fx.station,
                            ConfirmationRule{TState::cNET_LEAVE_CONFIRM, 10, {0x02}, 0x01, 0});
    watch.expectNumber(5);
    for (const QByteArray& body : results)
        deliverAfter(fx.station, 5, BuildFrame(0xCA, body).Msg);
    QCOMPARE(int(watch.wait(4)), outcome);
}

QTEST_GUILESS_MAIN(TestAnswerWait)
#include "tst_answerwait.moc"
