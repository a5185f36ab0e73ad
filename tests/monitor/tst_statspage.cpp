// The page "Статистика" in the main window, offscreen.
#include "devices/gui/DeviceGridView.h"
#include "monitor/gui/StatsModel.h"
#include "monitor/gui/StatsPage.h"
#include "shell/Station.h"
#include "shell/gui/MainUnit.h"

#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

namespace {
QByteArray field(const char* sn) {
    return QByteArray(sn).leftJustified(9, '\0');
}
} // namespace

class TestStatsPage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void rowsSortAndColour();
    void filterNarrowsRows();
    void doubleClickSelectsDeviceRow();
    void resetAndSave();

private:
    QTableView* view() const {
        return window_->findChild<QTableView*>(QStringLiteral("StatsView"));
    }
    QString cell(int row, int column) const {
        return view()->model()->index(row, column).data().toString();
    }

    std::unique_ptr<ScriptedPrompts> prompts_;
    std::unique_ptr<Station> station_;
    std::unique_ptr<TfrmMain> window_;
};

// Three modems: one well, one refusing one in three, one silent.
void TestStatsPage::init() {
    prompts_ = std::make_unique<ScriptedPrompts>();
    station_ = std::make_unique<Station>(*prompts_);
    station_->table().setRows({{QStringLiteral("100000001"), {}, {}, {}, {}, 0, 0},
                               {QStringLiteral("200000001"), {}, 1, {}, {}, 0, 0},
                               {QStringLiteral("300000002"), {}, 3, {}, {}, 0, 0},
                               {QStringLiteral("300000001"), {}, 2, {}, {}, 0, 0}});
    ModemStats& stats = station_->stats();
    for (int i = 0; i < 6; ++i) {
        stats.requested(field("200000001"), 12);
        stats.answered(field("200000001"), 9, 100 + i);
        stats.requested(field("300000002"), 12);
        if (i % 3 == 2)
            stats.timedOut(field("300000002"));
        else
            stats.answered(field("300000002"), 9, 300);
        stats.requested(field("300000001"), 12);
        stats.timedOut(field("300000001"));
    }
    window_ = std::make_unique<TfrmMain>(*station_);
    // The network tab, and the page in it, is there while the link runs.
    station_->fields().b_start = true;
    Q_EMIT station_->startedChanged(true);
    window_->resize(1366, 768);
    window_->show();
    auto* page = window_->findChild<StatsPage*>();
    QVERIFY(page);
    auto* tabs = window_->findChild<QTabWidget*>(QStringLiteral("NetPages"));
    QVERIFY(tabs);
    QCOMPARE(tabs->tabText(tabs->indexOf(page)), QStringLiteral("Статистика"));
    tabs->setCurrentWidget(page);
    auto* net = window_->findChild<QWidget*>(QStringLiteral("tsNet"));
    window_->findChild<QTabWidget*>(QStringLiteral("PageControl"))->setCurrentWidget(net);
    QTRY_COMPARE(view()->model()->rowCount(), 3);
}

void TestStatsPage::cleanup() {
    window_.reset();
    station_.reset();
    prompts_.reset();
}

void TestStatsPage::rowsSortAndColour() {
    const int state = StatsStateColumn();
    view()->sortByColumn(state, Qt::DescendingOrder);
    const QStringList expected{"300000001", "300000002", "200000001"};
    const QStringList states{"не отвечает", "нестабилен", "норма"};
    const MarkerColours& colours = station_->table().markerColours();
    const Rgb expectedColour[] = {colours[stNetLeave_04], colours[stConf_04],
                                  colours[stDeviceState]};
    for (int r = 0; r < 3; ++r) {
        QCOMPARE(cell(r, StatsSNColumn()), expected[r]);
        QCOMPARE(cell(r, state), states[r]);
        const QColor colour =
            view()->model()->index(r, state).data(Qt::BackgroundRole).value<QColor>();
        QCOMPARE(colour.rgb() & 0xFFFFFF, expectedColour[r]);
    }
    QCOMPARE(cell(0, 1), QStringLiteral("2")); // the device table's address
    // Counts sort as numbers: 6 requests each, then replies 6 > 4 > 0.
    view()->sortByColumn(5, Qt::DescendingOrder);
    QCOMPARE(cell(0, 5), QStringLiteral("6"));
    QCOMPARE(cell(1, 5), QStringLiteral("4"));
    QCOMPARE(cell(2, 5), QStringLiteral("0"));
    // New figures reach the page by themselves.
    station_->stats().requested(field("400000001"), 12);
    QTRY_COMPARE(view()->model()->rowCount(), 4);
}

void TestStatsPage::filterNarrowsRows() {
    auto* filter = window_->findChild<QLineEdit*>(QStringLiteral("eStatsFilter"));
    QVERIFY(filter);
    filter->setText(QStringLiteral("не отв"));
    QCOMPARE(view()->model()->rowCount(), 1);
    QCOMPARE(cell(0, StatsSNColumn()), QStringLiteral("300000001"));
    filter->clear();
    QCOMPARE(view()->model()->rowCount(), 3);
}

void TestStatsPage::doubleClickSelectsDeviceRow() {
    view()->sortByColumn(StatsSNColumn(), Qt::DescendingOrder);
    QCOMPARE(cell(0, StatsSNColumn()), QStringLiteral("300000002"));
    const QModelIndex first = view()->model()->index(0, 0);
    const QPoint at = view()->visualRect(first).center();
    QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(view()->viewport(), Qt::LeftButton, {}, at);
    auto* table = window_->findChild<DeviceGridView*>(QStringLiteral("cxView"));
    QVERIFY(table);
    QCOMPARE(table->currentTableRow(), 2);
    QVERIFY(table->isVisible());
}

void TestStatsPage::resetAndSave() {
    QTemporaryDir dir;
    QStringList messages;
    prompts_->messages = &messages;
    prompts_->saveFile = dir.filePath(QStringLiteral("stats.csv"));
    window_->findChild<QPushButton*>(QStringLiteral("bStatsSave"))->click();
    QCOMPARE(messages, QStringList());
    QFile file(prompts_->saveFile);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    QCOMPARE(lines.size(), 5); // header, three rows, the empty rest
    QVERIFY(lines[0].startsWith(QStringLiteral("Серийный номер;Адрес;").toUtf8()));
    QVERIFY(lines[1].startsWith("200000001;1;;норма;6;6;0;"));

    window_->findChild<QPushButton*>(QStringLiteral("bStatsReset"))->click();
    QCOMPARE(view()->model()->rowCount(), 3);
    for (int r = 0; r < 3; ++r) {
        QCOMPARE(cell(r, 4), QStringLiteral("0"));
        QCOMPARE(cell(r, StatsStateColumn()), QStringLiteral("норма"));
    }
}

QTEST_MAIN(TestStatsPage)
#include "tst_statspage.moc"
