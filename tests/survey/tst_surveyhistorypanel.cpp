#include "ScenarioChanges.h"
#include "SurveyFixture.h"

#include "devices/gui/DeviceGridView.h"
#include "shell/gui/MainUnit.h"
#include "survey/gui/DifferenceModel.h"
#include "survey/gui/NetworkMapPanel.h"
#include "survey/gui/NetworkMapView.h"

#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

// The stored surveys on the page "Сетевое окружение": the list, "Сравнить", the table of
// differences and the map drawing the comparison, "Удалить".
class TestSurveyHistoryPanel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void comparesOnTheMapAndInTheTable();
};

namespace {
template <typename T> T* child(QWidget& window, const char* name) {
    T* found = window.findChild<T*>(QLatin1String(name));
    if (!found) qFatal("no control %s", name);
    return found;
}

int pixelsNear(const QImage& image, QColor colour) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            count += std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) +
                         std::abs(c.blue() - colour.blue()) <
                     24;
        }
    return count;
}
} // namespace

void TestSurveyHistoryPanel::comparesOnTheMapAndInTheTable() {
    const sim::Scenario first = sim::GenerateNetwork(12, 4);
    sim::Scenario second = first;
    const std::optional<MovedRouter> moved = MoveRouter(second);
    QVERIFY(moved);
    const QString silent = SilenceRouter(second, {moved->sn, moved->oldParent, moved->newParent});
    QTemporaryDir dir;
    const QString history = dir.filePath(QStringLiteral("surveys.db"));
    QCOMPARE(SurveyInto(history, first), 1);
    SurveyFixture fx;
    fx.historyPath = history;
    QVERIFY(fx.start(second));
    fx.prompts.yes = true;
    fx.prompts.messages = &fx.messages;
    TfrmMain window(*fx.station);
    window.resize(1366, 768);
    window.show();
    child<QTabWidget>(window, "PageControl")->setCurrentIndex(2);
    child<QTabWidget>(window, "NetPages")->setCurrentIndex(1);
    child<QTabWidget>(window, "NetInfoSides")->setCurrentIndex(1);
    // A survey run from the window lands in the list at once, newest first.
    auto* list = child<QTableView>(window, "SurveyList");
    QCOMPARE(list->model()->rowCount(), 1);
    fx.survey->bAllNetInfoReqClick();
    QCOMPARE(list->model()->rowCount(), 2);
    QCOMPARE(list->model()->index(0, 0).data().toInt(), 2);
    QCOMPARE(list->model()->index(0, 3).data().toInt(), 13);
    QCOMPARE(list->model()->index(0, 4).data().toInt(), 12);
    QCOMPARE(list->model()->index(1, 4).data().toInt(), 13);

    auto* compare = child<QPushButton>(window, "bCompare");
    QVERIFY(!compare->isEnabled());
    list->selectRow(0);
    QVERIFY(compare->isEnabled());
    compare->click();
    auto* diff = child<QTableView>(window, "DiffView");
    QAbstractItemModel* rows = diff->model();
    QStringList kinds;
    for (int r = 0; r < rows->rowCount(); ++r)
        kinds << rows->index(r, DifferenceModel::Kind).data().toString();
    QVERIFY2(kinds.contains(QStringLiteral("перестал отвечать")), qPrintable(kinds.join(u',')));
    QVERIFY(kinds.contains(QStringLiteral("сменился родитель")));
    QVERIFY(child<QLabel>(window, "lComparison")->text().startsWith(QStringLiteral("№1 (")));
    // Sortable: the node column descending puts the highest serial number first.
    diff->sortByColumn(DifferenceModel::Node, Qt::DescendingOrder);
    QString highest;
    for (int r = 0; r < rows->rowCount(); ++r)
        highest = std::max(highest, rows->index(r, DifferenceModel::Node).data().toString());
    QCOMPARE(rows->index(0, DifferenceModel::Node).data().toString(), highest);

    // The map draws the comparison: crossed, ringed and dashed in its own colours.
    auto* view = child<NetworkMapView>(window, "NetMap");
    QVERIFY(view->comparing());
    QVERIFY(child<QPushButton>(window, "bCloseComparison")->isVisible());
    const QImage drawn = view->grab().toImage();
    QVERIFY(pixelsNear(drawn, QColor(0x8E, 0x24, 0xAA)) > 20); // changed nodes' rings
    QVERIFY(pixelsNear(drawn, QColor(0xD3, 0x2F, 0x2F)) > 20); // former parent, lost links

    // A double click on the silent node's row marks it on the map and selects its device row,
    // while the page stays.
    int silentRow = -1;
    for (int r = 0; r < rows->rowCount(); ++r)
        if (rows->index(r, DifferenceModel::Node).data().toString() == silent &&
            rows->index(r, DifferenceModel::Kind).data().toString() ==
                QStringLiteral("перестал отвечать"))
            silentRow = r;
    QVERIFY(silentRow >= 0);
    const QRect cell = diff->visualRect(rows->index(silentRow, DifferenceModel::Node));
    QTest::mouseClick(diff->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(diff->viewport(), Qt::LeftButton, {}, cell.center());
    QVERIFY(view->marked() >= 0);
    QCOMPARE(view->map().nodes()[size_t(view->marked())].sn, silent);
    QCOMPARE(child<QTabWidget>(window, "PageControl")->currentIndex(), 2);
    auto* grid = child<DeviceGridView>(window, "cxView");
    QCOMPARE(grid->currentIndex().row(),
             DeviceGridView::gridRow(fx.station->table().FindRowBySN(silent)));

    child<QPushButton>(window, "bCloseComparison")->click();
    QVERIFY(!view->comparing());

    // "Удалить" asks first; No keeps the survey, Yes removes it and its comparison.
    list->selectRow(1);
    fx.prompts.yes = false;
    child<QPushButton>(window, "bDeleteSurvey")->click();
    QCOMPARE(list->model()->rowCount(), 2);
    fx.prompts.yes = true;
    child<QPushButton>(window, "bDeleteSurvey")->click();
    QCOMPARE(list->model()->rowCount(), 1);
    QCOMPARE(rows->rowCount(), 0);
    list->selectRow(0);
    compare->click(); // nothing before it now
    QVERIFY(fx.messages.last().contains(QStringLiteral("Нет обзора раньше №2")));
}

QTEST_MAIN(TestSurveyHistoryPanel)
#include "tst_surveyhistorypanel.moc"
