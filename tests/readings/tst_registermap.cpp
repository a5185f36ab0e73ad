/*
 * Follows a register map from YAML text to decoded values and Modbus read requests.
 * ParseRegisterMap yields either a map or a MapError whose text names the file and usually the
 * line; DecodeRegister turns a meter's words into a number by the map's type, word order, scale
 * and offset; PlanReads groups a map's registers into as few blocks as its gap and size limits
 * allow. RegisterMaps loads whole folders, where a later folder overrides an earlier one. Most
 * texts are built by mapWith(), whose fixed layout the expected line numbers depend on.
 */
#include "readings/ReadPlan.h"
#include "readings/RegisterMaps.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {
// A map with one group and the registers given, one YAML line each.
QByteArray mapWith(const QByteArray& registers, const QByteArray& groups = "  g: 60\n") {
    // With the default group the lines fall as follows: meter_type on 1, groups on 2, g on 3,
    // registers on 4 and the first register on 5. The line numbers expected in refusals_data()
    // rest on this, and a second group line pushes the registers down by one.
    return "meter_type: Тест\ngroups:\n" + groups + "registers:\n" + registers;
}

// For texts that must parse: on an error the warning is printed first, then std::get throws
// std::bad_variant_access, so the reason is in the test output.
RegisterMap parsed(const QByteArray& text) {
    auto result = ParseRegisterMap(text, QStringLiteral("m.yaml"));
    if (auto* error = std::get_if<MapError>(&result)) qWarning() << error->text();
    return std::get<RegisterMap>(result);
}

// QVERIFY returns from the enclosing function without a value, so this helper has to be void. The
// file is flushed and closed when f goes out of scope, before the caller loads it.
void write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}
} // namespace

class TestRegisterMap : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void decodes_data();
    void decodes();
    void refusals_data();
    void refusals();
    void neighboursShareARequest();
    void settingsFolderOverridesAndBadFilesStayApart();
    void shippedMapsLoad();
};

void TestRegisterMap::decodes_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("words"); // as the meter sends them
    QTest::addColumn<double>("value");
    QTest::newRow("u16") << QByteArray("type: u16") << QByteArray::fromHex("FFFE") << 65534.0;
    QTest::newRow("s16") << QByteArray("type: s16") << QByteArray::fromHex("FFFE") << -2.0;
    QTest::newRow("u32") << QByteArray("type: u32") << QByteArray::fromHex("00010002") << 65538.0;
    // Low-first order swaps whole words, not the bytes inside them: 0002 0001 is read as
    // 0x00010002, which is 65538.
    QTest::newRow("u32 low first")
        << QByteArray("type: u32, order: low_first") << QByteArray::fromHex("00020001") << 65538.0;
    QTest::newRow("s32") << QByteArray("type: s32") << QByteArray::fromHex("FFFFFFFE") << -2.0;
    QTest::newRow("u64") << QByteArray("type: u64") << QByteArray::fromHex("0000000100000000")
                         << 4294967296.0;
    // The third word counts from the low end here, so its 1 weighs 2^32, giving the same
    // 4294967296 as the row above.
    QTest::newRow("u64 low first") << QByteArray("type: u64, order: low_first")
                                   << QByteArray::fromHex("0000000000010000") << 4294967296.0;
    // The expected value is a float widened to double, because 230.325 has no exact float form and
    // a plain double literal would differ.
    QTest::newRow("float32") << QByteArray("type: float32") << QByteArray::fromHex("43665333")
                             << double(230.325f);
    QTest::newRow("float32 low first") << QByteArray("type: float32, order: low_first")
                                       << QByteArray::fromHex("53334366") << double(230.325f);
    QTest::newRow("float64") << QByteArray("type: float64")
                             << QByteArray::fromHex("4069C00000000000") << 206.0;
    // Scale applies before offset: 0x0190 is 400, and 400 * 0.1 - 40 is 0. The other order would
    // give (400 - 40) * 0.1 = 36.
    QTest::newRow("scale and offset")
        << QByteArray("type: s16, scale: 0.1, offset: -40") << QByteArray::fromHex("0190") << 0.0;
}

void TestRegisterMap::decodes() {
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, words);
    QFETCH(double, value);
    const RegisterMap map =
        parsed(mapWith("  - {name: r, function: 3, address: 7, group: g, " + line + "}\n"));
    const RegisterDef& reg = map.registers.at(0);
    // DecodeRegister gets a bare pointer with no length, so the word count is checked first; a
    // mismatch ends the test before any read past the vector.
    QCOMPARE(RegisterWords(reg.type), int(words.size() / 2));
    std::vector<quint16> w;
    // Modbus sends the high byte first. The quint8 casts keep a byte such as FF from being
    // sign-extended where char is signed, which would fill the upper bits of the word.
    for (int i = 0; i < words.size(); i += 2)
        w.push_back(quint16(quint8(words[i]) << 8 | quint8(words[i + 1])));
    QCOMPARE(DecodeRegister(reg, w.data()).value(), value);
}

void TestRegisterMap::refusals_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("message");
    const QByteArray ok = "  - {name: a, function: 3, address: 0, type: u16, group: g}\n";
    QTest::newRow("duplicate register")
        << mapWith(ok + "  - {name: b, function: 4, address: 1, type: u16, group: g}\n" + ok)
        << QStringLiteral("m.yaml, строка 7: регистр \"a\" задан дважды");
    QTest::newRow("unknown type")
        << mapWith("  - {name: a, function: 3, address: 0, type: int16, group: g}\n")
        << QStringLiteral("m.yaml, строка 5: неизвестный тип данных \"int16\" (u16, s16, u32, "
                          "s32, u64, float32, float64)");
    QTest::newRow("bad interval")
        << mapWith(ok, "  g: 15x\n")
        << QStringLiteral("m.yaml, строка 3: неверный интервал группы \"g\": \"15x\" (от 1 с до 7 "
                          "суток; например 30s, 15m, 1h)");
    QTest::newRow("zero interval")
        << mapWith(ok, "  g: 0\n")
        << QStringLiteral("m.yaml, строка 3: неверный интервал группы \"g\": \"0\" (от 1 с до 7 "
                          "суток; например 30s, 15m, 1h)");
    QTest::newRow("group twice") << mapWith(ok, "  g: 60\n  g: 30\n")
                                 << QStringLiteral("m.yaml, строка 4: группа \"g\" задана дважды");
    QTest::newRow("unknown group")
        << mapWith("  - {name: a, function: 3, address: 0, type: u16, group: h}\n")
        << QStringLiteral("m.yaml, строка 5: группа \"h\" не задана в groups");
    QTest::newRow("function 6")
        << mapWith("  - {name: a, function: 6, address: 0, type: u16, group: g}\n")
        << QStringLiteral("m.yaml, строка 5: функция должна быть 3 или 4");
    // The address alone is in range, but a u32 takes two registers and the second would be 65536.
    QTest::newRow("value past the last register")
        << mapWith("  - {name: a, function: 3, address: 65535, type: u32, group: g}\n")
        << QStringLiteral("m.yaml, строка 5: адрес регистра вне 0..65535");
    QTest::newRow("missing name") << mapWith("  - {function: 3, address: 0, type: u16, group: g}\n")
                                  << QStringLiteral("m.yaml, строка 5: не задано поле \"name\"");
    QTest::newRow("scale not a number")
        << mapWith("  - {name: a, function: 3, address: 0, type: u16, scale: x, group: g}\n")
        << QStringLiteral("m.yaml, строка 5: поле \"scale\" должно быть числом");
    QTest::newRow("word order")
        << mapWith("  - {name: a, function: 3, address: 0, type: u32, order: middle, group: g}\n")
        << QStringLiteral("m.yaml, строка 5: неизвестный порядок слов \"middle\" (high_first, "
                          "low_first)");
    QTest::newRow("no meter type")
        << QByteArray("groups: {g: 60}\nregisters: []\n")
        << QStringLiteral("m.yaml, строка 1: не задано поле \"meter_type\"");
    QTest::newRow("YAML syntax") << QByteArray("meter_type: Тест\ngroups: {g: 60\nregisters:\n")
                                 << QStringLiteral(
                                        "m.yaml, строка 3: ошибка YAML: end of map flow not found");
    // A text with nothing but a comment has no node to point at, so the message carries no line
    // number.
    QTest::newRow("empty") << QByteArray("# nothing\n") << QStringLiteral("m.yaml: файл пуст");
}

void TestRegisterMap::refusals() {
    QFETCH(QByteArray, text);
    QFETCH(QString, message);
    auto result = ParseRegisterMap(text, QStringLiteral("m.yaml"));
    QVERIFY(std::holds_alternative<MapError>(result));
    QCOMPARE(std::get<MapError>(result).text(), message);
}

// Registers join a block when function and group agree and at most four unused registers lie
// between them. For function 4 in group g, 100-103, 108 and 110 make one block of 11 registers,
// 100 to 110. Next comes 116, after the five unused registers 111 to 115, so it starts a new
// block.
void TestRegisterMap::neighboursShareARequest() {
    const RegisterMap map = parsed(mapWith(
        "  - {name: v, function: 4, address: 100, type: float32, group: g}\n"
        "  - {name: f, function: 4, address: 108, type: u16, group: g}\n"     // a gap of 4: joins
        "  - {name: apart, function: 4, address: 116, type: u16, group: g}\n" // a gap of 5
        "  - {name: i, function: 4, address: 102, type: float32, group: g}\n" // next to v
        "  - {name: e, function: 3, address: 100, type: u32, group: g}\n"     // another function
        "  - {name: p, function: 4, address: 106, type: u16, group: h}\n"     // another group
        "  - {name: far, function: 4, address: 220, type: u64, group: g}\n"
        "  - {name: near, function: 4, address: 110, type: u16, group: g}\n", // gap 1 after f
        "  g: 60\n  h: 1h\n"));
    const std::vector<ReadBlock> blocks = PlanReads(map, QStringLiteral("g"));
    QCOMPARE(blocks.size(), size_t(4));
    const auto span = [](const ReadBlock& b) {
        return std::tuple(int(b.function), b.start, b.count);
    };
    QCOMPARE(span(blocks[0]), std::tuple(3, 100, 2));
    QCOMPARE(span(blocks[1]), std::tuple(4, 100, 11));
    QCOMPARE(span(blocks[2]), std::tuple(4, 116, 1));
    QCOMPARE(span(blocks[3]), std::tuple(4, 220, 4));
    // These are indexes into the map in file order, listed by address: v, i, f, near. Register p
    // at 106 is fetched within the span but belongs to group h, so it is absent.
    QCOMPARE(blocks[1].registers, (std::vector<int>{0, 3, 1, 7}));
    // Meter 5, function 4, start 0x0064 = 100, count 0x000b = 11, then the two CRC bytes.
    QCOMPARE(ReadRequest(5, blocks[1]), QByteArray::fromHex("05040064000bf196"));

    // At most 125 registers a request, however close they lie.
    QByteArray many;
    // Sixty-five u32 registers fill 0 to 129 without a gap. A value is not split between requests,
    // so the first block stops at 62 values, 124 registers, since one more would need 126.
    for (int a = 0; a < 130; a += 2)
        many += QByteArray("  - {name: r") + QByteArray::number(a) +
                ", function: 3, address: " + QByteArray::number(a) + ", type: u32, group: g}\n";
    const std::vector<ReadBlock> split = PlanReads(parsed(mapWith(many)), QStringLiteral("g"));
    QCOMPARE(split.size(), size_t(2));
    QCOMPARE(span(split[0]), std::tuple(3, 0, 124));
    QCOMPARE(span(split[1]), std::tuple(3, 124, 6));
}

void TestRegisterMap::settingsFolderOverridesAndBadFilesStayApart() {
    QTemporaryDir shipped;
    QTemporaryDir own;
    const QByteArray one = "  - {name: a, function: 3, address: 0, type: u16, group: g}\n";
    write(shipped.filePath(QStringLiteral("a.yaml")), mapWith(one));
    write(shipped.filePath(QStringLiteral("b.yml")),
          "meter_type: Другой\ngroups: {g: 60}\nregisters:\n" + one);
    // Same file name as the shipped one but two registers, so the count found for the type tells
    // which of the two files won.
    write(own.filePath(QStringLiteral("a.yaml")),
          mapWith(one + "  - {name: b, function: 3, address: 1, type: u16, group: g}\n"));
    write(own.filePath(QStringLiteral("broken.yaml")), "meter_type: [\n");
    // A second file for a type already described in the same folder is an error, not an override;
    // the map from a.yaml stays in use.
    write(own.filePath(QStringLiteral("same.yaml")), mapWith(one));

    RegisterMaps maps;
    // The folder that does not exist adds no error: the two expected ones come from broken.yaml
    // and same.yaml.
    maps.load({shipped.path(), own.path(), own.filePath(QStringLiteral("missing"))});
    QCOMPARE(maps.maps().size(), 2);
    QCOMPARE(maps.forType(QStringLiteral("Тест"))->registers.size(), size_t(2));
    QVERIFY(maps.forType(QStringLiteral("Другой")));
    QCOMPARE(maps.errors().size(), size_t(2));
    QVERIFY(maps.errors()[0].text().startsWith(own.filePath(QStringLiteral("broken.yaml")) +
                                               QStringLiteral(", строка 2: ошибка YAML")));
    QCOMPARE(maps.errors()[1].text(), own.filePath(QStringLiteral("same.yaml")) +
                                          QStringLiteral(": тип счетчика \"Тест\" уже описан в ") +
                                          own.filePath(QStringLiteral("a.yaml")));
}

void TestRegisterMap::shippedMapsLoad() {
    // The shipped maps and the examples beside them all parse.
    RegisterMaps maps;
    const QString shipped = RegisterMaps::Folders({}).first();
    maps.load({shipped, shipped + QStringLiteral("/examples")});
    // QFAIL leaves the test at the first error and shows its text, which says more than a wrong
    // count of maps would.
    for (const MapError& error : maps.errors())
        QFAIL(qPrintable(error.text()));
    QVERIFY(maps.forType(QStringLiteral("ОРНИК-совместимый")));
    QCOMPARE(maps.maps().size(), 3);
}

QTEST_GUILESS_MAIN(TestRegisterMap)
#include "tst_registermap.moc"
