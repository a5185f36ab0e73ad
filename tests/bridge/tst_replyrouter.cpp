#include "bridge/ReplyRouter.h"

#include <QTest>
#include <cstdint>

namespace {
// The router only compares clients, never touches them: letters stand for them.
TSrv* client(QChar letter) {
    return reinterpret_cast<TSrv*>(std::uintptr_t(letter.unicode()) * 16);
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
};

// Steps, with a reply timeout of 10 ms:
//   A>1!   client A asks modem 1, its frames go out at once    A>1.  ...they wait their turn
//   xA     client A goes away                                  t20   the clock reads 20 ms
//   <1=A   data from modem 1 answers A; <1=- answers a client that went away; <1=? answers nothing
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
    QTest::newRow("unanswered request expires") << false << "A>1! t5 B>1! t10 <1=B";
    QTest::newRow("expiry frees the modem") << true << "A>1! B>1. t9 e!0 t10 e!1+B <1=B";
    QTest::newRow("expired request of a gone client") << true << "A>1! B>1. xA t10 e!1+B <1=B";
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
        } else if (main[0] == u'<') {
            const ReplyRouter::Answer answer = router.reply(field(main[1]), now, expired);
            QCOMPARE(answer.answered, main[3] != u'?');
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

QTEST_GUILESS_MAIN(TestReplyRouter)
#include "tst_replyrouter.moc"
