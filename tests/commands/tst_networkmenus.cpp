/*
 * Drives the main window through its widgets and checks what the user gets: popup entries and
 * their enabled states, the windows those entries open, and the messages of buttons and restart
 * actions. A test builds its own fixture, finds widgets by object name and sends a synthetic right
 * click, after which it reads the menu, the station's fields and the device table. Clicks depend
 * on state set beforehand: the link must be started, no survey may be running, and the tab holding
 * the address grid is selected before that grid is clicked. Rows of the device grid are one higher
 * than rows of the device table, because grid row 0 is the new-row line.
 */
#include "commands/gui/ConfigUnit.h"
#include "devices/DeviceTexts.h"
#include "devices/IndicatorItems.h"
#include "devices/gui/IndicatorDelegate.h"
#include "firmware/gui/BootloaderUnit.h"
#include "inbound/gui/GridView.h"
#include "shell/Station.h"
#include "shell/gui/MainUnit.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

namespace {
// The type is a QString because it may hold Cyrillic text, which fromLatin1 would garble; the
// serial number and the MAC text are plain ASCII. The marker is left at its default.
DeviceRow deviceRow(const char* sn, const QString& type, const char* mac) {
    DeviceRow r;
    r.sn = QString::fromLatin1(sn);
    r.type = type;
    r.mac = QString::fromLatin1(mac);
    return r;
}

// Separators come out as "-", so one comparison checks the order of the entries and their grouping
// together.
QStringList entries(const QMenu* menu) {
    QStringList texts;
    for (const QAction* action : menu->actions())
        texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return texts;
}

// Separators are skipped here, so the result lists just the entries a user could choose.
QStringList enabledEntries(const QMenu* menu) {
    QStringList texts;
    for (const QAction* action : menu->actions())
        if (!action->isSeparator() && action->isEnabled()) texts << action->text();
    return texts;
}

// The window with a started link, a coordinator row, two router rows and a filled address
// table.
struct Fixture {
    // The order of these members matters. The prompts hold a pointer to the message list, the
    // station a reference to the prompts, and the window is built on the station. Destruction runs
    // in reverse, so the window goes first and the list last.
    QStringList messages;
    ScriptedPrompts prompts;
    Station station{prompts};
    TfrmMain window{station};

    Fixture() {
        prompts.messages = &messages;
        station.table().setRows(
            {deviceRow("100000001", device_texts::kCoordinator, "0x 00 12 4B 00 00 00 00 01"),
             deviceRow("200000001", QStringLiteral("ОРНИК-совместимый"),
                       "0x 00 12 4B 00 00 00 01 01"),
             deviceRow("200000002", QStringLiteral("ТАВЕР 1хх/3хх"),
                       "0x 00 12 4B 00 00 00 01 02")});
        InfoTable& info = station.models().infoTable;
        // The record count is set before the records are filled by index. Numbers run from 1 while
        // indexes run from 0: n = 2 fills index 1 with serial number 200000002, digits
        // 00124B0000000102 and short address 0x1002. The third record, 200000003, has no row in
        // the device table, which the test of adding a record relies on.
        info.setRecordCount(3);
        for (int n = 1; n <= 3; ++n)
            info.setRecord(n - 1, {n, QStringLiteral("20000000%1").arg(n),
                                   QStringLiteral("00124B000000010%1").arg(n),
                                   QStringLiteral("0x 00 00 00 00 00 00 01 0%1").arg(n), 0x1000 + n,
                                   0, QStringLiteral("общий сброс (не детализированная причина)")});
        start(true);
        // A fixed size and a shown window give the grids a layout, and rightClick takes its cell
        // positions from that layout.
        window.resize(1280, 720);
        window.show();
    }

    // Assigning the field emits nothing by itself, so the signal is sent by hand after it;
    // receivers that read the field then find the new value.
    void start(bool started) {
        station.fields().b_start = started;
        Q_EMIT station.startedChanged(started);
    }

    // findChild gives null when no child has this type and name, so a renamed widget shows up as a
    // null pointer in the test.
    QTableView* view(const char* name) { return window.findChild<QTableView*>(name); }
    QMenu* menu(const char* name) { return window.findChild<QMenu*>(name); }

    // A right click on a cell of the grid, as the platform delivers it.
    void rightClick(QTableView* grid, int row, int column) {
        // visualRect answers in viewport coordinates. That is why the event goes to the viewport
        // rather than to the grid, and why the global position is mapped from the viewport too.
        // sendEvent delivers at once, so the caller can check the menu on its next line.
        const QRect cell = grid->visualRect(grid->model()->index(row, column));
        QContextMenuEvent event(QContextMenuEvent::Mouse, cell.center(),
                                grid->viewport()->mapToGlobal(cell.center()));
        QApplication::sendEvent(grid->viewport(), &event);
    }
};
} // namespace

class TestNetworkMenus : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void devicePopupEntries();
    void devicePopupRefusals();
    void entriesShowTheirWindows();
    void addressPopupEntries();
    void addressTableButtons();
    void restartButtonsRefuseTwoCoordinators();
    void choiceListsFollowTheLoad();
    void screenshots();
};

void TestNetworkMenus::devicePopupEntries() {
    Fixture f;
    QTableView* grid = f.view("cxView");
    QMenu* menu = f.menu("DeviceTablePopup");
    QVERIFY(grid && menu);
    f.rightClick(grid, 2, tcMAC); // grid row 2: table row 1, a router
    QVERIFY(menu->isVisible());
    QCOMPARE(entries(menu),
             (QStringList{"Включить режим моста", "Выключить режим моста", "-", "Конфигурация", "-",
                          "Сетевое окружение", "Исключить из сети", "Поиск роутера в сети", "-",
                          "Обновление ПО"}));
    // On a router row the firmware entry is the one left disabled.
    QCOMPARE(enabledEntries(menu),
             (QStringList{"Включить режим моста", "Выключить режим моста", "Конфигурация",
                          "Сетевое окружение", "Исключить из сети", "Поиск роутера в сети"}));
    // Opening the popup also selects the row: the serial number of the clicked router becomes the
    // station's selected one.
    QCOMPARE(f.station.fields().SelectedSN, QStringLiteral("200000001"));
    // Each entry wears the image its marker shows in the indicator column.
    const std::pair<const char*, IndicatorImage> images[] = {
        {"miBridgeOn", IndicatorImage::BridgeOn},    {"miBridgeOff", IndicatorImage::BridgeOff},
        {"miConfig", IndicatorImage::Configuration}, {"miNetState", IndicatorImage::Neighbourhood},
        {"miNetLeave", IndicatorImage::Exclusion},   {"miSearch", IndicatorImage::Search}};
    QList<QImage> seen;
    for (const auto& [name, image] : images) {
        // Icons can't be compared directly, so both are rendered at 16 pixels and compared as
        // images. The null check comes first because two null images would count as equal.
        const QImage shown = menu->findChild<QAction*>(name)->icon().pixmap(16).toImage();
        QVERIFY2(!shown.isNull() && shown == IndicatorIcon(image).pixmap(16).toImage(), name);
        QVERIFY2(!seen.contains(shown), name); // six images, each its own
        seen << shown;
    }
    // The menu is hidden before the next click; otherwise the visibility check after that click
    // would pass on the old popup.
    menu->hide();

    f.rightClick(grid, 1, tcType); // the coordinator
    QVERIFY(menu->isVisible());
    // The coordinator has the opposite firmware state to a router, and it can't be switched to
    // bridge mode on, excluded or searched for.
    QCOMPARE(enabledEntries(menu),
             (QStringList{"Выключить режим моста", "Сетевое окружение", "Обновление ПО"}));
    menu->hide();

    // The entries start their operations on the row: search sends and marks it.
    f.rightClick(grid, 3, tcSN);
    menu->findChild<QAction*>("miSearch")->trigger();
    // Grid row 3 is table row 2, that is 200000002, whose MAC text is complete enough for a search
    // to be sent.
    QCOMPARE(f.station.table().RowMarker(2), 0x50);
    menu->hide();
}

void TestNetworkMenus::devicePopupRefusals() {
    Fixture f;
    QTableView* grid = f.view("cxView");
    QMenu* menu = f.menu("DeviceTablePopup");
    f.rightClick(grid, 0, tcSN); // the new-row line
    QVERIFY(!menu->isVisible());
    // The conditions are tried one at a time: the survey flag is cleared again before the link is
    // stopped, so the last refusal can come from the stopped link alone.
    f.station.fields().SurveyRunning = true;
    f.rightClick(grid, 2, tcSN);
    QVERIFY(!menu->isVisible());
    f.station.fields().SurveyRunning = false;
    f.start(false);
    f.rightClick(grid, 2, tcSN);
    QVERIFY(!menu->isVisible());
    // A refused click must leave the selection as it was; none of the three clicks has set a
    // serial number.
    QCOMPARE(f.station.fields().SelectedSN, QString());
}

void TestNetworkMenus::entriesShowTheirWindows() {
    Fixture f;
    // Both windows are locals declared after the fixture, so they are destroyed before the station
    // and the main window they were given.
    TForm1 config(f.station, &f.window);
    TFormBootloader firmware(f.station, &f.window);
    QMenu* menu = f.menu("DeviceTablePopup");
    f.rightClick(f.view("cxView"), 1, tcSN); // the coordinator
    // The tolerance is the sum of the horizontal and vertical distances between the centres: an
    // offset of 2 and 4 pixels gives 6 and passes, 3 and 4 gives 7 and fails.
    const auto centred = [&f](const QWidget& window) {
        // Within the few pixels of the window frame.
        return (window.geometry().center() - f.window.geometry().center()).manhattanLength() <= 6;
    };
    menu->findChild<QAction*>("miFirmware")->trigger();
    QVERIFY(firmware.isVisible());
    QVERIFY(centred(firmware));
    QVERIFY(!config.isVisible());
    menu->hide();
    f.window.findChild<QTabWidget*>("PageControl")->setCurrentIndex(2);
    QMenu* addresses = f.menu("InfoTablePopup");
    // The address grid has no new-row line, so row 0 is the first record. The selection therefore
    // moves from the coordinator to 200000001, as checked below.
    f.rightClick(f.view("InfoTable"), 0, InfoTable::colSN);
    addresses->findChild<QAction*>("miInfoConfig")->trigger();
    QVERIFY(config.isVisible());
    QVERIFY(centred(config));
    QCOMPARE(f.station.fields().SelectedSN, QStringLiteral("200000001"));
    addresses->hide();
}

void TestNetworkMenus::addressPopupEntries() {
    Fixture f;
    f.window.findChild<QTabWidget*>("PageControl")->setCurrentIndex(2);
    QTableView* grid = f.view("InfoTable");
    QMenu* menu = f.menu("InfoTablePopup");
    QVERIFY(grid && menu);
    f.rightClick(grid, 2, InfoTable::colSN);
    QVERIFY(menu->isVisible());
    QCOMPARE(entries(menu),
             (QStringList{"Конфигурация", "-", "Сетевое окружение", "Исключить из сети",
                          "Поиск роутера в сети", "-", "Добавить в таблицу соответствия"}));
    // All five entries are enabled; the other two of the seven texts above are separators.
    QCOMPARE(enabledEntries(menu).size(), 5);
    QCOMPARE(f.station.fields().SelectedSN, QStringLiteral("200000003"));
    // The clicked record is not in the device table, so a fourth row is appended at index 3. Its
    // MAC text is made from the record's 16 digits, 00124B0000000103, and not from the spaced
    // address the record also holds, which starts with zeros.
    menu->findChild<QAction*>("miAddToTable")->trigger();
    QCOMPARE(f.station.table().rowCount(), 4);
    QCOMPARE(f.station.table().row(3).mac, QStringLiteral("0x 00 12 4B 00 00 00 01 03"));
    menu->hide();
}

void TestNetworkMenus::addressTableButtons() {
    Fixture f;
    auto* save = f.window.findChild<QPushButton*>("bInfoTableSave");
    QVERIFY(save);
    QCOMPARE(save->text(), QStringLiteral("Сохранить в файл"));
    QCOMPARE(f.window.findChild<QPushButton*>("bInfoTableRec")->text(),
             QStringLiteral("Прочитать"));
    QCOMPARE(f.window.findChild<QPushButton*>("bInfoTableDel")->text(), QStringLiteral("Удалить"));
    // Records put in directly with setRecord don't count as data to save: the click brings the "no
    // data" message although the fixture filled three of them.
    save->click();
    QCOMPARE(f.messages, QStringList{"Нет данных"});
}

void TestNetworkMenus::restartButtonsRefuseTwoCoordinators() {
    Fixture f;
    // Row 1 was a router; replacing it leaves two coordinators in the table, at rows 0 and 1.
    f.station.table().setRow(1, deviceRow("100000002", device_texts::kCoordinator, ""));
    for (const char* name : {"bRestart", "bRestartClear"}) {
        auto* button = f.window.findChild<QAction*>(name);
        // The actions stay enabled with two coordinators. The refusal comes when they are
        // triggered, with one message per trigger, hence the same text twice in the expected list.
        QVERIFY(button && button->isEnabled());
        button->trigger();
    }
    const QString text = QStringLiteral(
        "Невозможно сформировать команду. В таблице соответствия более 1  координатора");
    QCOMPARE(f.messages, (QStringList{text, text}));
}

void TestNetworkMenus::choiceListsFollowTheLoad() {
    Fixture f;
    for (const char* name : {"cSN", "cSN2", "cNetSN", "eRestartSN"}) {
        auto* list = f.window.findChild<QComboBox*>(name);
        QVERIFY2(list, name);
        QCOMPARE(list->count(), 0); // setRows is no load
    }
    // The explicit refill is what fills the lists. Items follow table order with no blank item in
    // front, so index 2 is the third row, 200000002.
    f.station.table().RefillSNChoices();
    QCOMPARE(f.window.findChild<QComboBox*>("eRestartSN")->itemText(2),
             QStringLiteral("200000002"));
}

// Pictures of both popups and of the filled address table, for a person to look at:
// RF_SCREENSHOTS names the folder.
void TestNetworkMenus::screenshots() {
    const QString folder = qEnvironmentVariable("RF_SCREENSHOTS");
    if (folder.isEmpty()) QSKIP("RF_SCREENSHOTS is not set");
    Fixture f;
    QTableView* grid = f.view("cxView");
    // Grabbing the window doesn't include a popup, which is a top-level window of its own. The
    // menu is grabbed separately and painted at its global position mapped into the window; a null
    // menu means a picture of the window alone.
    const auto shoot = [&](const QString& name, QMenu* menu) {
        QImage image = f.window.grab().toImage();
        if (menu) {
            QPainter painter(&image);
            painter.drawPixmap(f.window.mapFromGlobal(menu->pos()), menu->grab());
        }
        // QVERIFY returns from this lambda only: a picture that can't be saved marks the test as
        // failed, but the remaining ones are still taken.
        QVERIFY(image.save(folder + u'/' + name));
    };
    QMenu* devices = f.menu("DeviceTablePopup");
    f.rightClick(grid, 1, tcMAC);
    shoot(QStringLiteral("popup-coordinator.png"), devices);
    devices->hide();
    f.rightClick(grid, 2, tcMAC);
    shoot(QStringLiteral("popup-router.png"), devices);
    devices->hide();
    f.window.findChild<QTabWidget*>("PageControl")->setCurrentIndex(2);
    shoot(QStringLiteral("address-table.png"), nullptr);
    f.rightClick(f.view("InfoTable"), 1, InfoTable::colMAC);
    shoot(QStringLiteral("popup-address-table.png"), f.menu("InfoTablePopup"));
}

// Widgets need a QApplication, which this main creates; the guiless variant would not do.
QTEST_MAIN(TestNetworkMenus)
#include "tst_networkmenus.moc"
