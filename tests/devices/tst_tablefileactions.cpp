/*
 * Runs the station's start-up and the table's load and save actions on files from the test data
 * folder, with scripted answers in place of dialogs. Each start-up row writes a remembered path
 * into Main.opt, lets FormCreate read it, then compares the questions asked, the rows loaded, the
 * path kept and the messages shown. The button test takes one station through load, save,
 * cancelled save and reload, so its steps depend on each other through stablepath and the saved
 * file.
 */
#include "shell/Station.h"
#include "shell/TableFileActions.h"

#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

namespace {
const QString kData = QStringLiteral(RF_TEST_DATA "/");

// Scripted answers that also record the questions asked.
class RecordingPrompts : public ScriptedPrompts {
public:
    // Filled before the scripted answer is returned, so a test can tell a question that was never
    // asked from one answered with No.
    QStringList questions;
    QStringList filters;
    bool askYesNo(const QString& caption, const QString& text) override {
        questions << caption + u'|' + text;
        return ScriptedPrompts::askYesNo(caption, text);
    }
    QString openFileName(const QString& filter) override {
        filters << filter;
        return ScriptedPrompts::openFileName(filter);
    }
};

// An empty name stays an empty path. With the prefix it would name the data folder itself, and the
// rows for "no path" and "dialog cancelled" would test something else.
QString dataPath(const QString& name) {
    return name.isEmpty() ? QString() : kData + name;
}
} // namespace

class TestTableFileActions : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void startUp_data();
    void startUp();
    void loadAndSaveButtons();
};

void TestTableFileActions::startUp_data() {
    QTest::addColumn<QString>("remembered");
    QTest::addColumn<bool>("yes");
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("pathAfter");
    QTest::addColumn<int>("messages");

    QTest::newRow("remembered file loads without a question")
        << "devices-basic.xls" << false << "" << false << 5 << "devices-basic.xls" << 0;
    QTest::newRow("missing file, No") << "gone.xls" << false << "" << true << 0 << "gone.xls" << 0;
    QTest::newRow("no path, Yes, file chosen")
        << "" << true << "devices-7cols.xls" << true << 3 << "devices-7cols.xls" << 0;
    QTest::newRow("missing file, Yes, dialog cancelled")
        << "gone.xls" << true << "" << true << 0 << "gone.xls" << 0;
    QTest::newRow("chosen file is no workbook")
        << "gone.xls" << true << "not-a-workbook.xls" << true << 0 << "gone.xls" << 1;
    QTest::newRow("remembered file is no workbook")
        << "not-a-workbook.xls" << true << "" << false << 0 << "not-a-workbook.xls" << 1;
}

void TestTableFileActions::startUp() {
    QFETCH(QString, remembered);
    QFETCH(bool, yes);
    QFETCH(QString, chosen);
    QFETCH(bool, asked);
    QFETCH(int, rows);
    QFETCH(QString, pathAfter);
    QFETCH(int, messages);

    RecordingPrompts prompts;
    QStringList shown;
    prompts.messages = &shown;
    prompts.yes = yes;
    prompts.openFile = dataPath(chosen);
    Station station(prompts);
    QTemporaryDir settingsDir;
    // The temporary QSettings is destroyed at the end of this statement, which writes the value to
    // disk before FormCreate reads the file.
    QSettings(settingsDir.filePath(QStringLiteral("Main.opt")), QSettings::IniFormat)
        .setValue(QStringLiteral("stablepath"), dataPath(remembered));
    station.FormCreate(settingsDir.path());

    QCOMPARE(prompts.questions,
             asked ? QStringList{"Вопрос|Не найден файл с таблицей соответствия.Открыть файл?"}
                   : QStringList{});
    // The dialog needs the question and a Yes. The last row has yes set but is not asked, so no
    // filter may be recorded there.
    QCOMPARE(prompts.filters, asked && yes ? QStringList{"*.xls"} : QStringList{});
    QCOMPARE(station.table().rowCount(), rows);
    QCOMPARE(station.settings().stablepath, dataPath(pathAfter));
    QCOMPARE(shown.size(), messages);
    if (messages) {
        QVERIFY(shown[0].startsWith("Не удалось загрузить таблицу соответствия из файла"));
        QVERIFY(station.log().lines().last().endsWith(shown[0]));
    }
}

void TestTableFileActions::loadAndSaveButtons() {
    RecordingPrompts prompts;
    Station station(prompts);
    prompts.openFile = kData + "devices-basic.xls";
    LoadTableFromFile(station);
    QCOMPARE(prompts.filters, QStringList{"Excel file (*.xls)"});
    QCOMPARE(station.table().rowCount(), 5);
    QCOMPARE(station.settings().stablepath, prompts.openFile);

    QTemporaryDir dir;
    prompts.saveFile = dir.filePath("saved.xls");
    SaveTableToFile(station);
    QCOMPARE(station.settings().stablepath, prompts.saveFile);

    prompts.saveFile = dir.filePath("named"); // a name without extension gets ".xls"
    SaveTableToFile(station);
    QVERIFY(QFileInfo::exists(dir.filePath("named.xls")));
    QCOMPARE(station.settings().stablepath, dir.filePath("named.xls"));
    // Moves stablepath away from named.xls again, so the cancelled save below is checked against
    // saved.xls.
    prompts.saveFile = dir.filePath("saved.xls");
    SaveTableToFile(station);

    prompts.saveFile.clear(); // a cancelled dialog changes nothing
    SaveTableToFile(station);
    QCOMPARE(station.settings().stablepath, dir.filePath("saved.xls"));

    // Emptied first, so that the five rows can only come from the file being loaded.
    station.table().setRows({});
    prompts.openFile = dir.filePath("saved.xls");
    LoadTableFromFile(station);
    QCOMPARE(station.table().rowCount(), 5);
    // 4294967296 is 2^32, one more than 32 unsigned bits can hold. An address cut to 32 bits on
    // the way through the file would come back as 0.
    QCOMPARE(station.table().row(4).adr, qint64(4294967296));
}

QTEST_GUILESS_MAIN(TestTableFileActions)
#include "tst_tablefileactions.moc"
