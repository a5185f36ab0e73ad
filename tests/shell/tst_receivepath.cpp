/*
 * Writes bytes into a pseudo-terminal that the Station has open as its com port and checks where
 * they go. Normally they are logged and decoded, in transparent mode whole frames are queued for
 * TCP, and in bootloader mode they become a bootloader reply. Reads happen in the event loop, so
 * each write is followed by a QTRY wait before its effect is checked.
 */
#include "link/Frame.h"
#include "shell/Station.h"
#include "support/Pty.h"

#include <QTest>

namespace {
QByteArray hex(const char* digits) {
    return QByteArray::fromHex(digits);
}
} // namespace

class TestReceivePath : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void serialReadsAreLoggedAndDecoded();
    void transparentModeQueuesWholeFrames();
    void bootloaderModeRoutesWholeReads();

private:
    std::unique_ptr<Pty> pty_;
    std::unique_ptr<ScriptedPrompts> prompts_;
    std::unique_ptr<Station> station_;
};

void TestReceivePath::init() {
    pty_ = std::make_unique<Pty>();
    QVERIFY(pty_->isValid());
    prompts_ = std::make_unique<ScriptedPrompts>();
    station_ = std::make_unique<Station>(*prompts_);
    station_->setTimeScale(0.01);
    // A fixed clock lets the tests compare whole log lines, time included.
    station_->log().setClock([] { return QTime(12, 0); });
    QSerialPort& com = station_->link().Com();
    com.setPortName(pty_->slavePath());
    QVERIFY(com.open(QIODevice::ReadWrite));
}

void TestReceivePath::cleanup() {
    // The station goes first, while the terminal its port has open still exists.
    station_.reset();
    pty_.reset();
}

void TestReceivePath::serialReadsAreLoggedAndDecoded() {
    QVERIFY(pty_->write(hex("3C4B01")));
    QTRY_VERIFY(station_->log().lines().size() == 1);
    QCOMPARE(station_->log().lines().first(), QStringLiteral("12:00:00:000  from com:3C 4B 01 "));
    // Completes the frame begun by the previous read, so the decoder must keep its state between
    // reads. The byte 0B is 4B xor 01 xor 41.
    QVERIFY(pty_->write(hex("410B3E")));
    QTRY_VERIFY(station_->fields().CommandRejected);
    QCOMPARE(station_->indicators().text("lSError"),
             QStringLiteral("команда не может быть выполнена"));

    // The check byte 0A fits 4B 01 40, but 7E stands where the closing 3E belongs.
    QVERIFY(pty_->write(hex("3C4B01400A7E")));
    QTRY_VERIFY(station_->log().lines().last() ==
                QStringLiteral("12:00:00:000  Ошибка длины сообщения"));
}

void TestReceivePath::transparentModeQueuesWholeFrames() {
    station_->global().TransparentMode = true;
    const QByteArray frame = BuildFrame(0xC2, hex("01114100000000000012345566")).Msg;
    QVERIFY(pty_->write(frame.left(4)));
    // Waiting for the log line proves that the four bytes were read, so the empty queue means the
    // partial frame is being held back.
    QTRY_VERIFY(station_->log().lines().size() == 1);
    QVERIFY(station_->global().ToTcpQueue.isEmpty());
    QVERIFY(pty_->write(frame.mid(4)));
    QTRY_COMPARE(station_->global().ToTcpQueue.count(), 1);
    QCOMPARE(station_->global().ToTcpQueue.take().Msg, frame);
    QVERIFY(station_->log().lines().filter(QStringLiteral("DATA")).isEmpty());
}

void TestReceivePath::bootloaderModeRoutesWholeReads() {
    station_->global().BootloaderMode = true;
    QVERIFY(pty_->write(hex("00CC")));
    QTRY_VERIFY(station_->bootReply().BootReplyArrived);
    QVERIFY(station_->bootReply().BootReplyIsAck);

    // Awaiting the enter-bootloader answer: reads gather, then go whole to the decoder.
    station_->global().BootloaderModeWait = true;
    QVERIFY(pty_->write(hex("3C4D01")));
    QVERIFY(pty_->write(hex("004C3E")));
    QTRY_VERIFY(station_->indicators().text("lStatus") == QStringLiteral("включение"));

    // Five bytes or fewer are dropped.
    station_->bootReply() = {};
    QVERIFY(pty_->write(hex("3C4D01")));
    // The log shows that the bytes arrived; without this wait the decoder would be in its start
    // state simply because nothing had been read yet.
    QTRY_VERIFY(station_->log().lines().last().contains(QStringLiteral("3C 4D 01 ")));
    QCOMPARE(station_->fields().DecoderState, TState::cStart);
}

QTEST_GUILESS_MAIN(TestReceivePath)
#include "tst_receivepath.moc"
