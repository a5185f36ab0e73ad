/*
 * Builds the real main window over a Station and checks that the two stay in step. Widgets and
 * actions are found by object name, so those names are part of what is tested. Edits in the window
 * must reach the station's settings, while the station's signals, log and indicators must change
 * the window. Several tests set b_start and emit startedChanged themselves, which puts the window
 * in its started state without opening a link. The exit test opens a pseudo-terminal as the com
 * port, to watch the order in which port and window close.
 */
#include "shell/Station.h"
#include "shell/gui/LogView.h"
#include "shell/gui/MainUnit.h"
#include "shell/gui/Translations.h"
#include "support/Pty.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QToolBar>

class TestMainWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void layout();
    void logControls();
    void enablingFollowsStart();
    void exitStopsThenCloses();
    void settingsFollowLinkKind();
    void standardDialogsSpeakRussian();
    void fitsALaptopScreen_data();
    void fitsALaptopScreen();
};

// The button texts come from Qt's own translations, which therefore have to be installed before
// the box creates its buttons. The mnemonic ampersand is stripped, as its place depends on the
// translation and platform.
void TestMainWindow::standardDialogsSpeakRussian() {
    QVERIFY(InstallQtTranslations(*qApp));
    QMessageBox box(QMessageBox::Question, QString(), QString(),
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    QCOMPARE(box.button(QMessageBox::Yes)->text().remove(u'&'), QStringLiteral("Да"));
    QCOMPARE(box.button(QMessageBox::No)->text().remove(u'&'), QStringLiteral("Нет"));
    QCOMPARE(box.button(QMessageBox::Cancel)->text().remove(u'&'), QStringLiteral("Отмена"));
}

// Each row chooses the tabs to show. The netPage index matters to the eye only where page is 2,
// the radio network tab that holds those inner pages; bottomPage is 0 for the indicators and 1 for
// the log.
void TestMainWindow::fitsALaptopScreen_data() {
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("netPage");
    QTest::addColumn<int>("bottomPage");
    QTest::newRow("device table") << 0 << 0 << 1;
    QTest::newRow("configuration") << 1 << 0 << 1;
    QTest::newRow("address table") << 2 << 0 << 1;
    QTest::newRow("neighbourhood") << 2 << 1 << 1;
    QTest::newRow("readings") << 2 << 3 << 1;
    QTest::newRow("indicators") << 0 << 0 << 0;
}

// A 1366 x 768 screen less its title bar and panel leaves about 1366 x 700 for the window.
void TestMainWindow::fitsALaptopScreen() {
    QFETCH(int, page);
    QFETCH(int, netPage);
    QFETCH(int, bottomPage);
    ScriptedPrompts prompts;
    Station station(prompts);
    TfrmMain window(station);
    window.findChild<QTabWidget*>(QStringLiteral("PageControl"))->setCurrentIndex(page);
    window.findChild<QTabWidget*>(QStringLiteral("NetPages"))->setCurrentIndex(netPage);
    window.findChild<QTabWidget*>(QStringLiteral("RzSizePanel1"))->setCurrentIndex(bottomPage);
    const QSize laptop(1366, 700);
    window.resize(laptop);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The window cannot shrink below its layout's minimum, so this is checked first and reports
    // the measured size, which tells how much a page is too large.
    QVERIFY2(window.minimumSizeHint().width() <= laptop.width() &&
                 window.minimumSizeHint().height() <= laptop.height(),
             qPrintable(QStringLiteral("%1 x %2")
                            .arg(window.minimumSizeHint().width())
                            .arg(window.minimumSizeHint().height())));
    QCOMPARE(window.size(), laptop);
    // A window that fits could still have squeezed the bottom panel to nothing, so it must keep at
    // least 120 pixels of height.
    QVERIFY(window.findChild<QWidget*>(QStringLiteral("RzSizePanel1"))->height() >= 120);
    // Pictures are saved only when this variable names a folder. Spaces are replaced in the file
    // name alone, not in the folder: the row "device table" gives main-device-table.png.
    const QString dir = qEnvironmentVariable("RF_SCREENSHOTS");
    if (!dir.isEmpty())
        window.grab().save(
            dir + QStringLiteral("/main-%1.png").arg(QTest::currentDataTag()).replace(u' ', u'-'));
}

void TestMainWindow::settingsFollowLinkKind() {
    ScriptedPrompts prompts;
    Station station(prompts);
    // The link kind is chosen before the window is built, so its constructor already meets the TCP
    // settings and the com port controls start out disabled.
    station.settings().rgComTCP = 1;
    station.global().ComLink = false;
    TfrmMain window(station);
    // A missing widget counts as disabled, so a true result also proves that the control exists.
    // isEnabledTo() looks at the parents below the window, so a control inside a disabled group
    // counts as disabled too.
    const auto enabled = [&](const char* name) {
        auto* control = window.findChild<QWidget*>(QLatin1String(name));
        return control && control->isEnabledTo(&window);
    };
    QVERIFY(!enabled("dBCComN"));
    QVERIFY(!enabled("beComSpeed"));
    QVERIFY(enabled("dTCP2"));
    QVERIFY(enabled("rgComTCP"));
    // The reply options are read at start: they change only while stopped, and edit the settings.
    QVERIFY(enabled("eReplyTimeout"));
    // The edits land in the settings at once; no button or start is needed to apply them.
    window.findChild<QCheckBox*>(QStringLiteral("cbOnePerModem"))->setChecked(true);
    window.findChild<QSpinBox*>(QStringLiteral("eReplyTimeout"))->setValue(3);
    QVERIFY(station.settings().cbOnePerModem);
    QCOMPARE(station.settings().eReplyTimeout, 3);
    auto* modbusPort = window.findChild<QSpinBox*>(QStringLiteral("ModbusTcpPort"));
    QVERIFY(modbusPort && enabled("ModbusTcpPort"));
    QCOMPARE(modbusPort->value(), 1502);
    modbusPort->setValue(0); // the gateway off
    QCOMPARE(station.settings().ModbusTcpPort, 0);
    // The flag is set before the signal goes out, so a handler that reads it sees the started
    // state.
    station.fields().b_start = true;
    Q_EMIT station.startedChanged(true);
    QVERIFY(!enabled("rgComTCP"));
    QVERIFY(!enabled("cbOnePerModem"));
    QVERIFY(!enabled("eReplyTimeout"));
    QVERIFY(!enabled("ModbusTcpPort"));
}

void TestMainWindow::layout() {
    ScriptedPrompts prompts;
    Station station(prompts);
    TfrmMain window(station);
    QCOMPARE(window.windowTitle(), QStringLiteral("RF демон ") + QStringLiteral(RF_VERSION));
    QStringList toolbars;
    // Direct children only, so a toolbar placed inside a page would not be counted. The comparison
    // below also fixes their order.
    for (QToolBar* bar : window.findChildren<QToolBar*>(QString(), Qt::FindDirectChildrenOnly))
        toolbars << bar->windowTitle();
    QCOMPARE(toolbars, (QStringList{"Меню", "Настройки", "Формирование сети", "Перезагрузка",
                                    "Обновление", "Лог", "Выход"}));
    // The name is passed as the failure message, so a failure says which action is missing.
    for (const char* name : {"Start_server", "AStop", "Start_prog_bridge_mode", "AClearLog",
                             "buttonSaveLog", "AExit", "bNetStart"})
        QVERIFY2(window.findChild<QAction*>(QLatin1String(name)), name);
    auto* pages = window.findChild<QTabWidget*>(QStringLiteral("PageControl"));
    QVERIFY(pages);
    QCOMPARE(pages->tabText(0), QStringLiteral("Таблица соответствия"));
    QCOMPARE(pages->tabText(1), QStringLiteral("Конфигурирование"));
    QCOMPARE(pages->tabText(2), QStringLiteral("Настройка и диагностика радиосети"));
    QCOMPARE(pages->currentIndex(), 0);
    auto* bottom = window.findChild<QTabWidget*>(QStringLiteral("RzSizePanel1"));
    QVERIFY(bottom);
    QCOMPARE(bottom->tabText(0), QStringLiteral("Индикаторы"));
    QCOMPARE(bottom->tabText(1), QStringLiteral("Лог"));
    auto* lSError = window.findChild<QLabel*>(QStringLiteral("lSError"));
    QVERIFY(lSError);
    QCOMPARE(lSError->text(), QStringLiteral("не определено"));
    // Setting an indicator on the station changes the label of the same name at once: no events
    // are processed before the text is compared.
    station.indicators().setText(QStringLiteral("lSError"), QStringLiteral("неизвестная команда"));
    QCOMPARE(lSError->text(), QStringLiteral("неизвестная команда"));
}

void TestMainWindow::logControls() {
    ScriptedPrompts prompts;
    Station station(prompts);
    // The limit is set before the window is built, so log and view both work with 3000 lines. Of
    // the 5000 lines numbered 0 to 4999, the first 2000 are dropped and number 2000 becomes the
    // oldest.
    station.log().setMaxLines(3000);
    TfrmMain window(station);
    auto* view = window.findChild<LogView*>(QStringLiteral("Log"));
    QVERIFY(view);
    for (int i = 0; i < 5000; ++i)
        station.LogPrint(QStringLiteral(" from com:3C 8B 01 00 8A 3E %1").arg(i));
    // An empty text document still has one block, so 1 here means no lines.
    QCOMPARE(view->blockCount(), 1); // nothing shown until the batch is flushed
    // The oldest lines go first, in the view and in what is kept.
    QTRY_COMPARE(view->blockCount(), 3000);
    QCOMPARE(station.log().lines().size(), 3000);
    QVERIFY(view->toPlainText().startsWith(station.log().lines().first()));
    QVERIFY(station.log().lines().first().endsWith(QStringLiteral(" 2000")));
    // The filter shows the matching lines only, the ones logged later included.
    auto* filter = window.findChild<QLineEdit*>(QStringLiteral("eLogFilter"));
    QVERIFY(filter);
    filter->setText(QStringLiteral("8A 3E 4999"));
    QCOMPARE(view->blockCount(), 1);
    // Logged in lower case on purpose: the filter has to match without regard to case.
    // flushPending() then shows the line without waiting for the batch.
    station.LogPrint(QStringLiteral(" to com:8a 3e 4999 again"));
    view->flushPending();
    QCOMPARE(view->blockCount(), 2);
    filter->clear();
    // Still 3000, since the line added under the filter pushed out the oldest one.
    QCOMPARE(view->blockCount(), 3000);
    window.findChild<QAction*>(QStringLiteral("AClearLog"))->trigger();
    QVERIFY(station.log().lines().isEmpty());
    QVERIFY(view->toPlainText().isEmpty());
}

void TestMainWindow::enablingFollowsStart() {
    ScriptedPrompts prompts;
    Station station(prompts);
    TfrmMain window(station);
    auto* start = window.findChild<QAction*>(QStringLiteral("Start_server"));
    auto* stop = window.findChild<QAction*>(QStringLiteral("AStop"));
    auto* pages = window.findChild<QTabWidget*>(QStringLiteral("PageControl"));
    QVERIFY(start->isEnabled());
    QVERIFY(!stop->isEnabled());
    QVERIFY(!pages->isTabEnabled(1));
    station.fields().b_start = true;
    Q_EMIT station.startedChanged(true);
    QVERIFY(!start->isEnabled());
    QVERIFY(stop->isEnabled());
    QVERIFY(pages->isTabEnabled(2));
    // Bridge mode sets the station's transparent flag and hides the radio network tab altogether,
    // rather than just disabling it.
    window.findChild<QAction*>(QStringLiteral("Start_prog_bridge_mode"))->trigger();
    QVERIFY(station.global().TransparentMode);
    QVERIFY(!pages->isTabVisible(2));
}

// Both ways out, the exit action and closing the window, must stop the link first and hide the
// window after. The second pass reuses the same station and window, so it also shows that they can
// be shown and stopped again.
void TestMainWindow::exitStopsThenCloses() {
    Pty pty;
    QVERIFY(pty.isValid());
    ScriptedPrompts prompts;
    Station station(prompts);
    TfrmMain window(station);
    for (bool byExitAction : {true, false}) {
        window.show();
        QSerialPort& com = station.link().Com();
        com.setPortName(pty.slavePath());
        QVERIFY(com.open(QIODevice::ReadWrite));
        // Set without emitting startedChanged, so the signal caught below comes from the stop.
        station.fields().b_start = true;
        bool stoppedBeforeHidden = false;
        // Runs inside the emit, as both objects live in this thread, and so captures that moment:
        // the port must already be closed while the window is still visible.
        connect(&station, &Station::startedChanged, &window,
                [&] { stoppedBeforeHidden = window.isVisible() && !com.isOpen(); });
        if (byExitAction)
            window.findChild<QAction*>(QStringLiteral("AExit"))->trigger();
        else
            window.close();
        QVERIFY(stoppedBeforeHidden);
        QVERIFY(!com.isOpen());
        QVERIFY(!station.fields().b_start);
        QVERIFY(!window.isVisible());
        QCOMPARE(window.findChild<QLabel*>(QStringLiteral("lLinkState"))->text(),
                 QStringLiteral("Связь остановлена"));
        QVERIFY(station.log().lines().last().endsWith(QStringLiteral(" Закрыт ком-порт ") +
                                                      com.portName()));
        // The lambda refers to locals of this pass; left connected, it would write to a dead
        // variable on the next one.
        disconnect(&station, &Station::startedChanged, &window, nullptr);
    }
}

// Widgets need a QApplication, which the guiless main does not create.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
