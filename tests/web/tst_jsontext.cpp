/*
 * Writes a small JSON document with JsonText, parses it with Qt's own parser and compares the
 * values. Each data row supplies a text and a number that go through the same chain of calls.
 */
#include "web/JsonText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <cmath>
#include <limits>

using namespace Qt::Literals::StringLiterals;

class TestJsonText : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void readsBackAsWritten_data();
    void readsBackAsWritten();
};

void TestJsonText::readsBackAsWritten_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("number");
    QTest::newRow("plain") << u"200000001"_s << 230.5;
    QTest::newRow("quotes and backslashes") << uR"(a "b" \c\ ")"_s << -0.001;
    QTest::newRow("control characters") << u"line\nbreak\ttab\x01\x1f"_s << 1e21;
    QTest::newRow("Cyrillic and symbols") << u"Счётчик №5 ≥ 200 — «дом»"_s << 0.0;
    QTest::newRow("empty") << QString() << 12345678901.0;
}

// Whatever a device table or a register map holds, the bytes parse back to the same values.
void TestJsonText::readsBackAsWritten() {
    QFETCH(QString, text);
    QFETCH(double, number);
    JsonText out;
    out.open('[').open('{');
    out.key("text"_L1).string(text).key(QStringView(text)).number(number);
    out.key("n"_L1).number(qint64(-42)).key("none"_L1).numberOrNull(std::nullopt);
    // JSON has no form for NaN, so it has to come out as null.
    out.key("nan"_L1).number(std::numeric_limits<double>::quiet_NaN());
    out.key("yes"_L1).boolean(true).close('}').number(qint64(7)).close(']');
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(out.text(), &error);
    QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(out.text()));
    const QJsonObject object = document.array().at(0).toObject();
    QCOMPARE(object.value("text").toString(), text);
    // QCOMPARE allows doubles a tiny relative difference, so this is not a check of the last bit.
    QCOMPARE(object.value(text).toDouble(), number);
    QCOMPARE(object.value("n").toInteger(), -42);
    // A missing key would give an undefined value, not null, so this also shows that both keys
    // were written.
    QVERIFY(object.value("none").isNull() && object.value("nan").isNull());
    QVERIFY(object.value("yes").toBool());
    QCOMPARE(document.array().at(1).toInt(), 7);
}

QTEST_GUILESS_MAIN(TestJsonText)
#include "tst_jsontext.moc"
