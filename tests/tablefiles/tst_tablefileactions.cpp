/*
 * Drives a Station through start-up, the load and save actions and the convert-table run, with
 * scripted answers in place of dialogs. Each test sets the answers in a RecordingPrompts, calls
 * the action, then compares things such as the table, the remembered path, the log and the
 * messages shown. The Station works with the same prompts object the test holds, so an answer
 * changed between two actions counts from the next action on. Expected row counts and remarks rest
 * on fixtures in the test data folder, while saved files go to temporary folders.
 */
#include "shell/CommandLine.h"
#include "shell/Station.h"
#include "shell/TableFileActions.h"
#include "shell/runs/RunOperations.h"
#include "tablefiles/TableFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

namespace {
const QString kData = QStringLiteral(RF_TEST_DATA "/");

// Scripted answers that also record the questions asked.
class RecordingPrompts : public ScriptedPrompts {
public:
    // One entry per question, caption and text joined by '|', in the order asked.
    QStringList questions;
    // One entry per open-file dialog; an empty list shows that no such dialog was reached.
    QStringList filters;
    bool askYesNo(const QString& caption, const QString& text) override {
        // Recorded before the scripted answer is fetched, so a question counts whether the answer
        // is Yes or No.
        questions << caption + u'|' + text;
        return ScriptedPrompts::askYesNo(caption, text);
    }
    QString openFileName(const QString& filter) override {
        filters << filter;
        return ScriptedPrompts::openFileName(filter);
    }
};

QString dataPath(const QString& name) {
    // An empty name stays empty instead of turning into the bare data folder, so a data row can
    // stand for "no path remembered" or "dialog cancelled".
    return name.isEmpty() ? QString() : kData + name;
}
} // namespace

class TestTableFileActions : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void startUp_data();
    void startUp();
    void loadAndSaveButtons();
    void everyFormatThroughTheButtons();
    void loadReportReachesLogAndUser();
    void convertTable_data();
    void convertTable();
};

// The remembered path and the scripted answers go in; the expected question, row count, path and
// number of messages come out. A pathAfter equal to the remembered path in a failing row means
// that a refused or cancelled choice must not replace the old path.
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
    QTest::newRow("remembered .xlsx") << "devices-basic-openpyxl.xlsx" << false << "" << false << 5
                                      << "devices-basic-openpyxl.xlsx" << 0;
    QTest::newRow("remembered .csv")
        << "devices-basic-comma.csv" << false << "" << false << 5 << "devices-basic-comma.csv" << 0;
    QTest::newRow("missing file, No") << "gone.xls" << false << "" << true << 0 << "gone.xls" << 0;
    // The only row whose path changes: nothing is remembered, the user agrees and picks a file
    // that loads, so its 3 rows and its path are taken over.
    QTest::newRow("no path, Yes, file chosen")
        << "" << true << "devices-7cols.xls" << true << 3 << "devices-7cols.xls" << 0;
    QTest::newRow("missing file, Yes, dialog cancelled")
        << "gone.xls" << true << "" << true << 0 << "gone.xls" << 0;
    QTest::newRow("chosen file is no workbook")
        << "gone.xls" << true << "not-a-workbook.xls" << true << 0 << "gone.xls" << 1;
    // The file exists but cannot be read, so the error is shown and no question is asked, even
    // though the scripted answer would be Yes.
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
    // The temporary QSettings writes its file when it is destroyed at the end of this statement,
    // so Main.opt is on disk before FormCreate looks for stablepath in that folder.
    QSettings(settingsDir.filePath(QStringLiteral("Main.opt")), QSettings::IniFormat)
        .setValue(QStringLiteral("stablepath"), dataPath(remembered));
    station.FormCreate(settingsDir.path());

    QCOMPARE(prompts.questions,
             asked ? QStringList{"Вопрос|Не найден файл с таблицей соответствия.Открыть файл?"}
                   : QStringList{});
    // The dialog may open only after a question answered with Yes; any other path through start-up
    // must leave the list of filters empty.
    QCOMPARE(prompts.filters, asked && yes ? QStringList{TableFileFilter()} : QStringList{});
    QCOMPARE(station.table().rowCount(), rows);
    QCOMPARE(station.settings().stablepath, dataPath(pathAfter));
    QCOMPARE(shown.size(), messages);
    // The user and the log must get the same text; the log line is compared by its end because a
    // time stamp stands before the message.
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
    QCOMPARE(prompts.filters, QStringList{TableFileFilter()});
    QCOMPARE(station.table().rowCount(), 5);
    QCOMPARE(station.settings().stablepath, prompts.openFile);

    QTemporaryDir dir;
    prompts.saveFile = dir.filePath("saved.xls");
    SaveTableToFile(station);
    QCOMPARE(station.settings().stablepath, prompts.saveFile);

    // A name without one of the three extensions gets ".xls".
    for (const char* name : {"named", "Таблица 1.5", "devices.bak"}) {
        prompts.saveFile = dir.filePath(QString::fromUtf8(name));
        SaveTableToFile(station);
        // The extension is added to the whole name, not put in place of what follows the last dot:
        // "devices.bak" becomes "devices.bak.xls" and "Таблица 1.5" becomes "Таблица 1.5.xls".
        QVERIFY(QFileInfo::exists(prompts.saveFile + ".xls"));
        QCOMPARE(station.settings().stablepath, prompts.saveFile + ".xls");
    }
    // Saves over the file from the first save, which must be allowed, and makes it the remembered
    // path that the cancelled dialog below has to leave alone.
    prompts.saveFile = dir.filePath("saved.xls");
    SaveTableToFile(station);

    prompts.saveFile.clear(); // a cancelled dialog changes nothing
    SaveTableToFile(station);
    QCOMPARE(station.settings().stablepath, dir.filePath("saved.xls"));

    // Emptied first, so the 5 rows counted below can only come from the saved file.
    station.table().setRows({});
    prompts.openFile = dir.filePath("saved.xls");
    LoadTableFromFile(station);
    QCOMPARE(station.table().rowCount(), 5);
    // 4294967296 is 2^32, one more than an unsigned 32-bit number can hold, so an address cut to
    // 32 bits would come back as 0.
    QCOMPARE(station.table().row(4).adr, qint64(4294967296));
}

void TestTableFileActions::everyFormatThroughTheButtons() {
    RecordingPrompts prompts;
    Station station(prompts);
    prompts.openFile = kData + "devices-basic.xls";
    LoadTableFromFile(station);
    const std::vector<DeviceRow> rows = station.table().rows();
    QCOMPARE(TableFileFilter(), "Таблицы (*.xls *.xlsx *.csv);;Книга Excel 97-2003 (*.xls);;"
                                "Книга Excel (*.xlsx);;Текст CSV (*.csv)");
    QTemporaryDir dir;
    // The separator is taken from the settings when saving; the first line of t.csv is checked for
    // it at the end of this test.
    station.settings().CsvSeparator = QStringLiteral("tab");
    for (const char* name : {"t.xlsx", "t.csv"}) {
        prompts.saveFile = dir.filePath(QLatin1String(name));
        SaveTableToFile(station);
        QCOMPARE(station.settings().stablepath, prompts.saveFile);
        // Without this the comparison would pass even if the load did nothing, since the table
        // would still hold the rows just saved.
        station.table().setRows({});
        prompts.openFile = prompts.saveFile;
        LoadTableFromFile(station);
        QCOMPARE(station.table().rows(), rows);
    }
    QFile csv(dir.filePath("t.csv"));
    QVERIFY(csv.open(QIODevice::ReadOnly));
    // The file must start with the UTF-8 byte-order mark, followed by captions parted by tabs as
    // set above.
    QVERIFY(csv.readLine().startsWith("\xEF\xBB\xBFСерийный номер\tMAC-адрес\t"));
}

void TestTableFileActions::loadReportReachesLogAndUser() {
    RecordingPrompts prompts;
    std::vector<LoadReport> reports;
    prompts.reports = &reports;
    Station station(prompts);
    prompts.openFile = kData + "devices-duplicates.xls";
    LoadTableFromFile(station);
    QCOMPARE(reports.size(), size_t(1));
    QCOMPARE(reports[0].rowsLoaded, 3);
    QCOMPARE(reports[0].remarks.size(), size_t(2));
    QStringList expected{reports[0].summary()};
    expected += reports[0].lines();
    // The last three log lines are the summary and the two remarks of this load.
    QStringList logged = station.log().lines().mid(station.log().lines().size() - 3);
    for (QString& line : logged)
        line = line.section(u' ', 1); // after the time stamp
    // Cutting at the first space leaves one more space in front of each logged text, because two
    // stand after the time stamp; the expected lines get the same one.
    for (QString& line : expected)
        line = u' ' + line;
    QCOMPARE(logged, expected);

    // A file that cannot be read is no report, and the table stays.
    prompts.openFile = kData + "not-a-workbook.xls";
    LoadTableFromFile(station);
    QCOMPARE(reports.size(), size_t(1));
    QCOMPARE(station.table().rowCount(), 3);
}

void TestTableFileActions::convertTable_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<int>("code");

    // A filled refusal ends the test after the check step, so the exit code is compared only in
    // rows where it is empty.
    QTest::newRow("xls to xlsx") << QStringList{"devices-duplicates.xls", "out.xlsx"} << ""
                                 << run_exit::kSuccess;
    QTest::newRow("xls to csv") << QStringList{"devices-duplicates.xls", "out.csv"} << ""
                                << run_exit::kSuccess;
    QTest::newRow("one file") << QStringList{"devices-duplicates.xls"}
                              << "--run convert-table: укажите исходный файл таблицы и новый: "
                                 "--run convert-table IN OUT"
                              << run_exit::kBadOptions;
    QTest::newRow("unknown format")
        << QStringList{"devices-duplicates.xls", "out.ods"}
        << "--run convert-table: неизвестный формат файла out.ods: ожидается .xls, .xlsx или .csv"
        << run_exit::kBadOptions;
    QTest::newRow("unreadable input")
        << QStringList{"not-a-workbook.xls", "out.csv"} << "" << run_exit::kFailure;
}

void TestTableFileActions::convertTable() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, refusal);
    QFETCH(int, code);
    QTemporaryDir dir;
    const QString before = QDir::currentPath();
    // Declared after dir and so destroyed before it: the process leaves the temporary folder
    // before that folder is removed, also when a check returns early.
    const auto back = qScopeGuard([&before] { QDir::setCurrent(before); });
    QVERIFY(QDir::setCurrent(dir.path()));
    // Names found among the fixtures get the data folder in front; others, such as "out.csv", stay
    // relative and so land in the temporary folder that is now current.
    for (QString& argument : arguments)
        if (QFileInfo::exists(kData + argument)) argument = kData + argument;
    const CommandLine line = ParseCommandLine(
        QStringList{"rf-daemon", "--headless", "--run", "convert-table"} + arguments);
    QCOMPARE(line.error, QString());
    const RunOperationRow* row = FindRunOperation(QStringLiteral("convert-table"));
    QVERIFY(row && !row->needsLink);
    RecordingPrompts prompts;
    QStringList shown;
    prompts.messages = &shown;
    Station station(prompts);
    // An empty answer from check means that the operation may run; otherwise it is the text that
    // refuses the arguments.
    QCOMPARE(row->check(station, line), refusal);
    if (!refusal.isEmpty()) return;
    QCOMPARE(row->run(station, line), code);
    const QString out = dir.filePath(arguments.value(1));
    // A failed conversion must tell the user once and leave no output file behind.
    if (code != run_exit::kSuccess) {
        QCOMPARE(shown.size(), 1);
        QVERIFY(!QFileInfo::exists(out));
        return;
    }
    QVERIFY(station.log().lines().last().endsWith(" Таблица соответствия сохранена в файл \"" +
                                                  arguments[1] + "\": строк 3"));
    DeviceTable converted;
    LoadReport report;
    QString error;
    QVERIFY2(LoadTableFile(converted, out, &report, &error), qPrintable(error));
    // Both files are loaded afresh and compared row by row, so duplicates in the source must
    // survive the conversion unchanged.
    DeviceTable original;
    QVERIFY(LoadTableFile(original, arguments[0], &report, &error));
    QCOMPARE(converted.rows(), original.rows());
}

QTEST_GUILESS_MAIN(TestTableFileActions)
#include "tst_tablefileactions.moc"
