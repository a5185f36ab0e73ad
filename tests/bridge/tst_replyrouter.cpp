#include "bridge/ModbusFrames.h"
#include "bridge/ReplyRouter.h"

#include <QTest>
#include <cstdint>

namespace {
// The router only compares clients, never touches them: letters stand for them.
ReplyClient* client(QChar letter) {
    return reinterpret_cast<ReplyClient*>(std::uintptr_t(letter.unicode()) * 16);
}
QByteArray field(QChar modem) {
    return QByteArray("20000000") + char(modem.toLatin1());
}
// A request's one frame names its client and modem, so a released frame shows whose it is.
QString sent(const std::vector<MsgData>& frames) {
    QString names;
    for (const MsgData& frame : frames)
        names += QString::fromLatin1(frame.Msg.left(1));
    return names;
}
} // namespace

class TestReplyRouter : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void script_data();
    void script();
    void replyCheck_data();
    void replyCheck();
    void replyAnswersTheRequestItFits();
};

// Steps, with a reply timeout of 10 ms:
//   A>1!   client A asks modem 1, its frames go out at once    A>1.  ...they wait their turn
//   xA     client A goes away                                  t20   the clock reads 20 ms
//   <1=A   data from modem 1 answers A; <1=- answers a client that went away; <1=? answers nothing
//   <1~    data from modem 1 is the late reply of a request that timed out
//   u1=A   modem 1's router could not deliver: A's request ends (u1: none ends)
//   e      the expiry timer runs
//   +B     after <.. or e: B's waiting request goes out (and nothing else)
//   !N     after e: N requests ran out of time
//   w2=B   the second request of the script is dropped before it left: it was B's (=- for a
//          client that went away)
void TestReplyRouter::script_data() {
    QTest::addColumn<bool>("onePerModem");
    QTest::addColumn<QString>("steps");
    QTest::newRow("oldest first") << false << "A>1! B>1! <1=A <1=B <1=?";
    QTest::newRow("each modem its own list") << false << "A>1! B>2! <2=B <1=A";
    QTest::newRow("gone client's reply is dropped") << false << "A>1! xA B>1! <1=- <1=B";
    QTest::newRow("gone client's waiting request is dropped")
        << true << "A>1! B>1. C>1. xB <1=A+C <1=C";
    QTest::newRow("one in flight") << true << "A>1! A>1. B>2! <1=A+A <2=B <1=A";
    QTest::newRow("reply after the timeout is the expired request's")
        << false << "A>1! t5 B>1! t10 <1~ <1=B";
    QTest::newRow("late reply frees the modem") << true << "A>1! B>1. t9 e!0 t10 e!1 <1~+B <1=B";
    QTest::newRow("the wait for a late reply ends")
        << true << "A>1! t1 B>1. t10 e!1 t19 e!0 t20 e!0+B <1=B";
    QTest::newRow("after the wait, data answers the next request")
        << false << "A>1! t10 e!1 t20 B>1! <1=B";
    QTest::newRow("expired request of a gone client") << true << "A>1! B>1. xA t10 e!1 <1~+B <1=B";
    QTest::newRow("waiting request expires unsent")
        << true << "A>1! t5 B>1. C>1. t10 e!1 t20 e!0+B t25 e!1";
    QTest::newRow("undelivered request ends at once") << true << "A>1! B>1. u1=A+B <1=B";
    QTest::newRow("undelivered ends the wait for a late reply") << true << "A>1! B>1. t10 e!1 u1+B";
    QTest::newRow("undelivered with nothing in flight") << false << "u1 A>1! <1=A";
    QTest::newRow("request dropped unsent leaves the list")
        << false << "A>1! B>1! C>1! w2=B <1=A <1=C <1=?";
    QTest::newRow("request dropped unsent frees the modem") << true << "A>1! B>1. w1=A+B <1=B";
    QTest::newRow("gone client's request dropped unsent") << false << "A>1! xA w1=- B>1! <1=B";
}

void TestReplyRouter::script() {
    QFETCH(bool, onePerModem);
    QFETCH(QString, steps);
    ReplyRouter router;
    router.reset({10, onePerModem});
    qint64 now = 0;
    std::vector<MsgData> released;
    std::vector<quint64> numbers; // of the requests, in the script's order
    for (const QString& step : steps.split(u' ')) {
        const QString plus = step.section(u'+', 1);
        const QString main = step.section(u'+', 0, 0);
        std::vector<ReplyRouter::Expired> expired;
        if (main.size() == 4 && main[1] == u'>') {
            MsgData frame;
            frame.Msg = main.left(1).toLatin1();
            quint64 number = 0;
            const std::vector<MsgData> out =
                router.request(field(main[2]), client(main[0]), {frame}, now, &number);
            QCOMPARE(sent(out), main[3] == u'!' ? main.left(1) : QString());
            for (const MsgData& f : out)
                QCOMPARE(f.Request, number);
            numbers.push_back(number);
        } else if (main[0] == u'w') {
            const quint64 number = numbers.at(size_t(main[1].digitValue() - 1));
            released = router.withdraw({number}, now, expired);
            QCOMPARE(int(expired.size()), 1);
            QCOMPARE(expired[0].request, number);
            QCOMPARE(expired[0].client, main[3].isLetter() ? client(main[3]) : nullptr);
        } else if (main[0] == u'x') {
            router.forget(client(main[1]));
        } else if (main[0] == u't') {
            now = main.mid(1).toLongLong();
        } else if (main[0] == u'u') {
            released = router.undelivered(field(main[1]), now, expired);
            QCOMPARE(int(expired.size()), main.size() > 2 ? 1 : 0);
            if (main.size() > 2) QCOMPARE(expired[0].client, client(main[3]));
        } else if (main[0] == u'<' && main.size() == 3) {
            const ReplyRouter::Answer answer = router.reply(field(main[1]), {}, now, expired);
            QVERIFY(answer.late && !answer.answered);
            released = answer.release;
        } else if (main[0] == u'<') {
            const ReplyRouter::Answer answer = router.reply(field(main[1]), {}, now, expired);
            QCOMPARE(answer.answered, main[3] != u'?');
            QVERIFY(!answer.late);
            QCOMPARE(answer.client, main[3].isLetter() ? client(main[3]) : nullptr);
            if (answer.client) QVERIFY(answer.request != 0);
            released = answer.release;
        } else if (main[0] == u'e') {
            released = router.expire(now, expired);
            QCOMPARE(int(expired.size()), main.mid(2).toInt());
        } else {
            QFAIL(qPrintable(QStringLiteral("bad step ") + step));
        }
        QVERIFY2(sent(released) == plus,
                 qPrintable(step + QStringLiteral(": released ") + sent(released)));
        released.clear();
    }
}

namespace {
// "05 03 0000 0002": address, then the PDU, in hexadecimal; the CRC is added.
QByteArray rtu(const char* hex) {
    const QByteArray bytes = QByteArray::fromHex(hex);
    return RtuFrame(quint8(bytes[0]), QByteArrayView(bytes).sliced(1));
}
} // namespace

void TestReplyRouter::replyCheck_data() {
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("misfit"); // empty: the reply fits
    const QByteArray read = rtu("05 03 0010 0002");
    QTest::newRow("read") << read << rtu("05 03 04 00010002") << "";
    QTest::newRow("read's exception") << read << rtu("05 83 02") << "";
    QTest::newRow("another meter") << read << rtu("06 03 04 00010002") << "адрес 6 вместо 5";
    QTest::newRow("another function") << read << rtu("05 04 04 00010002") << "функция 4 вместо 3";
    QTest::newRow("another read's registers")
        << read << rtu("05 03 06 000100020003") << "11 байт вместо 9";
    QTest::newRow("wrong byte count")
        << read << rtu("05 03 03 00010002") << "счетчик байт 3 вместо 4";
    QTest::newRow("bad CRC") << read << QByteArray::fromHex("0503040001000200 00") << "ошибка CRC";
    QTest::newRow("too short") << read << QByteArray::fromHex("0503") << "короткий ответ (2 байт)";
    QTest::newRow("coils") << rtu("05 01 0000 0009") << rtu("05 01 02 FF01") << "";
    const QByteArray write = rtu("05 06 0001 0003");
    QTest::newRow("write's echo") << write << write << "";
    QTest::newRow("another write's echo")
        << write << rtu("05 06 0001 0004") << "эхо не совпадает с запросом";
    const QByteArray writeMany = rtu("05 10 0001 0002 04 00030004");
    QTest::newRow("write many") << writeMany << rtu("05 10 0001 0002") << "";
    QTest::newRow("write many, other registers")
        << writeMany << rtu("05 10 0002 0002") << "эхо не совпадает с запросом";
    QTest::newRow("other functions: address and function")
        << rtu("05 2B 0E 01 00") << rtu("05 2B 0E 01 01 00 00 00") << "";
    // Not Modbus RTU: anything fits.
    QTest::newRow("request with a bad CRC")
        << QByteArray::fromHex("0503001000020000") << QByteArray("any") << "";
    QTest::newRow("alias request") << QByteArray::fromHex("FC11223344AA") << QByteArray("x") << "";
}

void TestReplyRouter::replyCheck() {
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, reply);
    QFETCH(QString, misfit);
    QCOMPARE(ReplyCheck::ForRequest(request).misfit(reply), misfit);
}

void TestReplyRouter::replyAnswersTheRequestItFits() {
    ReplyRouter router;
    router.reset({10, false});
    std::vector<ReplyRouter::Expired> expired;
    const auto ask = [&](QChar who, const char* request) {
        const QByteArray bytes = rtu(request);
        router.request(field(u'1'), client(who), {MsgData(bytes)}, 0, nullptr,
                       ReplyCheck::ForRequest(bytes));
    };
    ask(u'A', "05 03 0000 0001");
    ask(u'B', "05 03 0000 0002");
    // A's reply was lost on the radio: B's does not fit A's request, and answers B.
    ReplyRouter::Answer answer = router.reply(field(u'1'), rtu("05 03 04 00010002"), 1, expired);
    QVERIFY(answer.answered);
    QCOMPARE(answer.client, client(u'B'));
    // Data that fits no request in flight answers none, and says why not the oldest's.
    answer = router.reply(field(u'1'), rtu("05 03 06 000100020003"), 2, expired);
    QVERIFY(!answer.answered);
    QCOMPARE(answer.misfit, QStringLiteral("11 байт вместо 7"));
    answer = router.reply(field(u'1'), rtu("05 03 02 0001"), 3, expired);
    QCOMPARE(answer.client, client(u'A'));
}

QTEST_GUILESS_MAIN(TestReplyRouter)
#include "tst_replyrouter.moc"
