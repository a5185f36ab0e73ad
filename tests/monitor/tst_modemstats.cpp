/*
 * Checks the figures kept per modem by playing written timelines, without a serial line or a
 * clock. play() turns each step into a call on a ReplyRouter, which reports to the ModemStats set
 * as its observer; the tests then read the modem's record. Times come from the steps alone, so the
 * results do not depend on the speed of the machine.
 */
#include "bridge/ReplyRouter.h"
#include "monitor/ModemStats.h"

#include <QTest>

namespace {
const QByteArray kField = QByteArray("200000001", 9);
// Requests and replies differ in length, so mixing up bytesOut and bytesIn would show.
constexpr int kRequestBytes = 10;
constexpr int kReplyBytes = 7;
} // namespace

class TestModemStats : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void script_data();
    void script();
    void windowStaysBounded();
    void resetZeroes();

private:
    // Plays the steps on a router with a reply timeout of 100 ms.
    static void play(ModemStats& stats, const QString& steps);
};

void TestModemStats::play(ModemStats& stats, const QString& steps) {
    ReplyRouter router;
    router.reset({100, false});
    router.setObserver(&stats);
    // Collected because the calls need it, but not looked at: the tests judge by what the observer
    // was told.
    std::vector<ReplyRouter::Expired> expired;
    // Empty parts are skipped because windowStaysBounded() ends its steps with a blank, and
    // step[0] needs a character.
    for (const QString& step : steps.split(u' ', Qt::SkipEmptyParts)) {
        const qint64 at = step.mid(1).toLongLong();
        if (step[0] == u'>')
            router.request(kField, nullptr, {MsgData(QByteArray(kRequestBytes, 'x'))}, at);
        else if (step[0] == u'<')
            router.reply(kField, QByteArray(kReplyBytes, 'y'), at, expired);
        else if (step[0] == u'u')
            router.undelivered(kField, at, expired);
        else
            router.expire(at, expired);
    }
}

// Steps: >T a request at T ms, <T a reply at T, eT the expiry timer at T, uT the router could
// not deliver.
void TestModemStats::script_data() {
    QTest::addColumn<QString>("steps");
    // requests, replies, late, stray, time-outs, undelivered
    QTest::addColumn<QList<int>>("counts");
    QTest::addColumn<int>("median");
    QTest::addColumn<int>("p95");
    QTest::addColumn<QString>("state");
    // The reply times are 30, 60 and 50 ms, so the median is 50 and the 95th percentile 60.
    QTest::newRow("answered") << ">0 <30 >40 <100 >100 <150" << QList<int>{3, 3, 0, 0, 0, 0} << 50
                              << 60 << "норма";
    QTest::newRow("late, then a reply to nothing")
        << ">0 e100 <150 <200" << QList<int>{1, 0, 1, 1, 1, 0} << -1 << -1 << "нестабилен";
    // No timer step here: the reply at 120 itself finds the request past its 100 ms, which gives a
    // time-out and a late reply. Late replies leave the reply times empty, hence -1.
    QTest::newRow("expired on the reply's arrival")
        << ">0 <120" << QList<int>{1, 0, 1, 0, 1, 0} << -1 << -1 << "нестабилен";
    QTest::newRow("five in a row unanswered")
        << ">0 >0 >0 >0 >0 e100" << QList<int>{5, 0, 0, 0, 5, 0} << -1 << -1 << "не отвечает";
    // The times are 10 and 20 ms, and with an even number the median is the lower middle one, 10.
    // The time-outs never reach five in a row, so the modem is only unstable.
    QTest::newRow("one in three answered")
        << ">0 <10 >20 e200 >200 e400 >400 <420 >430 e600 >600 e800" << QList<int>{6, 2, 0, 0, 4, 0}
        << 10 << 20 << "нестабилен";
    // A single reply ends "не отвечает" (not answering), but the time-outs before it still keep
    // the modem from "норма" (normal).
    QTest::newRow("answers again after silence")
        << ">0 >0 >0 >0 >0 e100 >200 <240" << QList<int>{6, 1, 0, 0, 5, 0} << 40 << 40
        << "нестабилен";
    QTest::newRow("undelivered, then answered")
        << ">0 u5 >10 <30" << QList<int>{2, 1, 0, 0, 0, 1} << 20 << 20 << "нестабилен";
    // Failed deliveries count towards not answering just as time-outs do.
    QTest::newRow("five undelivered") << ">0 u1 >2 u3 >4 u5 >6 u7 >8 u9"
                                      << QList<int>{5, 0, 0, 0, 0, 5} << -1 << -1 << "не отвечает";
}

void TestModemStats::script() {
    QFETCH(QString, steps);
    QFETCH(QList<int>, counts);
    QFETCH(int, median);
    QFETCH(int, p95);
    QFETCH(QString, state);
    ModemStats stats;
    play(stats, steps);
    QCOMPARE(stats.modems().size(), size_t(1));
    const ModemFigures& m = stats.modems().front();
    QCOMPARE(m.sn, QStringLiteral("200000001"));
    const QList<int> got{int(m.requests),     int(m.replies),  int(m.lateReplies),
                         int(m.strayReplies), int(m.timeouts), int(m.undelivered)};
    QCOMPARE(got, counts);
    QCOMPARE(m.bytesOut, quint64(counts[0] * kRequestBytes));
    // Late and stray replies add their bytes too, although they do not count as replies.
    QCOMPARE(m.bytesIn, quint64((counts[1] + counts[2] + counts[3]) * kReplyBytes));
    QCOMPARE(m.medianReplyMs(), median);
    QCOMPARE(m.p95ReplyMs(), p95);
    QCOMPARE(ModemStateText(m.state(stats.settings)), state);
    quint64 bucketed = 0;
    for (quint64 n : m.buckets)
        bucketed += n;
    // Each reply in time falls into exactly one bucket, so the buckets here are not cumulative;
    // late and stray ones fall into none.
    QCOMPARE(bucketed, m.replies);
}

// Thousands of requests keep one record and a window of the last replies only.
void TestModemStats::windowStaysBounded() {
    ModemStats stats;
    QString steps;
    // 900 replies of 5 ms, then 100 of 50 ms. Over all 1000 the median would be 5, so the 50 below
    // proves that old times have left the window.
    for (int i = 0; i < 1000; ++i)
        steps += QStringLiteral(">%1 <%2 ").arg(i * 100).arg(i * 100 + (i < 900 ? 5 : 50));
    play(stats, steps);
    QCOMPARE(stats.modems().size(), size_t(1));
    const ModemFigures& m = stats.modems().front();
    QCOMPARE(m.replies, quint64(1000));
    QCOMPARE(m.replyMs.count(), kRecentRequests);
    QCOMPARE(m.medianReplyMs(), 50); // only the last 100, all 50 ms
    QCOMPARE(m.lastReplyMs(), 50);
}

void TestModemStats::resetZeroes() {
    ModemStats stats;
    // Leaves 6 requests, 5 time-outs, a reply after 40 ms and one more reply with no request open,
    // so the reset has something to clear.
    play(stats, ">0 >0 >0 >0 >0 e100 >200 <240 <300");
    stats.setSurvey(QStringLiteral("200000001"), 180, 2);
    const quint64 before = stats.generation();
    stats.reset();
    // The generation has to change with a reset, as it does not start over with the counters.
    QVERIFY(stats.generation() != before);
    const ModemFigures& m = stats.modems().front();
    QCOMPARE(m.requests + m.replies + m.timeouts + m.lateReplies + m.strayReplies, quint64(0));
    QCOMPARE(m.bytesIn + m.bytesOut, quint64(0));
    QCOMPARE(m.medianReplyMs(), -1);
    QCOMPARE(ModemStateText(m.state(stats.settings)), QStringLiteral("норма"));
    QCOMPARE(m.linkQuality, 180); // the survey's view is not a counter
    QCOMPARE(m.hops, 2);
}

QTEST_GUILESS_MAIN(TestModemStats)
#include "tst_modemstats.moc"
