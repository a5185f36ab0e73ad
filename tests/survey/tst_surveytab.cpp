/*
 * Drives the survey controls of the main window, the network map and the progress bar on simulated
 * networks. Controls are found by object name and clicked as a user would; log lines serve as
 * checkpoints, both to look at the window in the middle of a run and to know that it has ended.
 * The map tests then turn to geometry, turning positions on the map into mouse clicks and checking
 * what the click selects or opens. The large map and the progress bar are tested on their own,
 * without the main window.
 */
#include "GeneratedSurvey.h"
#include "SurveyFixture.h"

#include "devices/gui/DeviceGridView.h"
#include "shell/gui/MainUnit.h"
#include "survey/gui/NetworkMapPainter.h"
#include "survey/gui/NetworkMapPanel.h"
#include "survey/gui/NetworkMapView.h"
#include "survey/gui/SurveyBar.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

// The page "Сетевое окружение" of the main window running a survey on the simulated network.
class TestSurveyTab : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void runDisablesThenRestores();
    void mapDoubleClickSelectsTheDeviceRow();
    void largeMapFoldsInThePaneAndPicture();
    void barIsEmptyAfterARunWithoutTotal_data();
    void barIsEmptyAfterARunWithoutTotal();
};

namespace {
// Looks the control up by type and object name together. A miss aborts the whole test program, so
// callers use the result without a null check.
template <typename T> T* child(QWidget& window, const char* name) {
    T* found = window.findChild<T*>(QLatin1String(name));
    if (!found) qFatal("no control %s", name);
    return found;
}
} // namespace

// During the run "Остановить" shows and the other operations are out of reach; the cancelled
// save writes nothing, and everything comes back.
void TestSurveyTab::runDisablesThenRestores() {
    SurveyFixture fx;
    QVERIFY(fx.start(SurveyFixture::defaultScenario(), 0.02));
    fx.prompts.yes = true;
    fx.prompts.saveFile.clear(); // the save dialog is cancelled
    // Declared after the fixture, so that the window is destroyed before the station it refers to.
    TfrmMain window(*fx.station);
    window.show();
    child<QTabWidget>(window, "PageControl")->setCurrentIndex(2);
    child<QTabWidget>(window, "NetPages")->setCurrentIndex(1);
    auto* stop = child<QPushButton>(window, "BNetInfoStop");
    QVERIFY(!stop->isVisible());
    const char* blocked[] = {"bNetStart",     "bNetStartAuto", "bRestart",
                             "bRestartClear", "bBootloader",   "Start_prog_bridge_mode"};
    for (const char* name : blocked)
        QVERIFY2(child<QAction>(window, name)->isEnabled(), name);

    // Notes taken in the middle of the run and checked after it: a failing QVERIFY inside the
    // lambda would only return from the lambda. actionsOff starts as true because it is and-ed
    // over the blocked actions.
    struct Seen {
        bool stopShown = false;
        bool actionsOff = true;
        bool readOff = false;
        QString line;
    } seen;
    // Only the first matching line is looked at. The expected "1 из 7" depends on that, as the
    // count grows with each later router.
    bool looked = false;
    QObject::connect(&fx.station->log(), &EventLog::lineAdded, &window, [&](const QString& l) {
        if (looked || !l.contains(QStringLiteral("Сбор данных о сетевом окружении роутера")))
            return;
        looked = true;
        seen.stopShown = stop->isVisible();
        for (const char* name : blocked)
            seen.actionsOff = seen.actionsOff && !child<QAction>(window, name)->isEnabled();
        seen.readOff = !child<QPushButton>(window, "bNetInfoReq")->isEnabled() &&
                       !child<QWidget>(window, "ConfigPanel")->isEnabled() &&
                       !child<QWidget>(window, "PanelRead")->isEnabled();
        seen.line = child<QLabel>(window, "lSurveyProgress")->text();
    });
    child<QPushButton>(window, "bAllNetInfoReq")->click();
    QTRY_VERIFY_WITH_TIMEOUT(fx.lines().contains(QStringLiteral("Процедура сбора информации "
                                                                "завершена")),
                             20000);
    // Comes before the checks of seen: had the line never been logged, actionsOff would still hold
    // its initial true.
    QVERIFY(looked);
    QVERIFY(seen.stopShown);
    QVERIFY(seen.actionsOff);
    QVERIFY(seen.readOff);
    // One node of 7 is already processed when the first router is asked: the coordinator comes
    // before the six routers.
    QVERIFY2(
        seen.line.startsWith(QStringLiteral("Роутер SN=200000001, попытка 1 · обработано 1 из 7")),
        qPrintable(seen.line));

    QVERIFY(!stop->isVisible());
    for (const char* name : blocked)
        QVERIFY2(child<QAction>(window, name)->isEnabled(), name);
    QVERIFY(child<QPushButton>(window, "bNetInfoReq")->isEnabled());
    QVERIFY(child<QWidget>(window, "ConfigPanel")->isEnabled());
    QVERIFY(child<QWidget>(window, "PanelRead")->isEnabled());
    // After a run with a known total the bar stays full, unlike the runs in
    // barIsEmptyAfterARunWithoutTotal.
    QCOMPARE(child<QProgressBar>(window, "pbSurvey")->value(), 7);
    QVERIFY(!fx.station->fields().zzz);
    QVERIFY(QDir(fx.dir.path()).entryList({"*.txt"}).isEmpty());
    auto* panel = child<NetworkMapPanel>(window, "NetMapPanel");
    panel->refresh();
    QCOMPARE(panel->view()->map().nodes().size(), size_t(7));
}

// Runs a survey through the window, checks how the map is laid out in the pane and in a saved
// picture, then follows a double click from a node to its row in the device grid.
void TestSurveyTab::mapDoubleClickSelectsTheDeviceRow() {
    SurveyFixture fx;
    QVERIFY(fx.start(SurveyFixture::defaultScenario(), 0.02));
    fx.prompts.yes = true;
    TfrmMain window(*fx.station);
    window.resize(1400, 900);
    window.show();
    child<QTabWidget>(window, "PageControl")->setCurrentIndex(2);
    child<QTabWidget>(window, "NetPages")->setCurrentIndex(1);
    child<QPushButton>(window, "bAllNetInfoReq")->click();
    QTRY_VERIFY_WITH_TIMEOUT(fx.lines().contains(QStringLiteral("Процедура сбора информации "
                                                                "завершена")),
                             20000);
    auto* panel = child<NetworkMapPanel>(window, "NetMapPanel");
    panel->refresh();
    NetworkMapView* view = panel->view();
    // A wide, low pane: the drawing as high as the pane, in its middle, clear of the legend.
    const QSize laidOut = view->size();
    // In a pane of 1000 x 300 the drawing must be centred within 2 pixels of x = 500 and be over
    // 280 high, so the height limits the scale. Its left edge must lie beyond 0.8 of the legend's
    // width.
    view->resize(1000, 300);
    view->fitToView();
    const QRectF drawn = view->drawnBounds();
    QVERIFY(std::abs(drawn.center().x() - 500) < 2);
    QVERIFY(drawn.height() > 280);
    QVERIFY(drawn.left() > 0.8 * NetworkMapPainter(view->font()).legendSize().width());
    // The size given by the layout is put back, as the double click below aims at the centre of
    // the view.
    view->resize(laidOut);
    // In a picture the legend keeps to a small part of a small map.
    const QString png = fx.dir.filePath(QStringLiteral("map.png"));
    QVERIFY(SaveNetworkMap(fx.survey->mapInput(), png, nullptr));
    const QImage picture(png);
    // For a picture 1000 pixels high the width must stay under 1450; a legend taking much room
    // beside the map would exceed that.
    QVERIFY2(picture.width() < 1.45 * picture.height(),
             qPrintable(QStringLiteral("%1 x %2").arg(picture.width()).arg(picture.height())));
    QSignalSpy activated(view, &NetworkMapView::nodeActivated);
    // Centring is what makes the click work: the node then lies under the middle of the widget,
    // and no coordinates need computing.
    view->markNode(QStringLiteral("200000005")); // centres it
    QTest::mouseDClick(view, Qt::LeftButton, Qt::NoModifier, view->rect().center());
    QCOMPARE(activated.size(), 1);
    QCOMPARE(activated.first().first().toString(), QStringLiteral("200000005"));
    // The click leaves the survey page, index 2, for the page with the device grid.
    QCOMPARE(child<QTabWidget>(window, "PageControl")->currentIndex(), 0);
    auto* grid = child<DeviceGridView>(window, "cxView");
    QCOMPARE(grid->currentTableRow(), fx.station->table().FindRowBySN(QStringLiteral("200000005")));
    // The literal row guards against the grid and the lookup agreeing on a wrong value.
    QCOMPARE(grid->currentTableRow(), 5);
}

// Thousands of routers: the pane folds branches into clusters and fits the whole map; a double
// click opens a cluster; the PNG keeps a bounded size, every node still in the SVG.
void TestSurveyTab::largeMapFoldsInThePaneAndPicture() {
    const MapInput input = GeneratedSurvey(sim::GenerateNetwork(1500, 7)).input;
    NetworkMapView view;
    view.resize(1000, 600);
    view.setInput(input);
    view.fitToView();
    QVERIFY(view.drawnBounds().width() <= 1000 && view.drawnBounds().height() <= 600);
    const auto count = [](const std::vector<char>& flags) {
        return std::count(flags.begin(), flags.end(), char(1));
    };
    const MapFolding fitted = view.folding();
    QVERIFY(count(fitted.folded) > 0);
    // Of the 1500 routers fewer than 400 nodes may remain visible, so folding has to hide most of
    // the map.
    QVERIFY2(count(fitted.shown) < 400, qPrintable(QString::number(count(fitted.shown))));
    // Takes the first folded node other than the coordinator; the loop ends as soon as one is
    // found.
    int cluster = -1;
    for (size_t i = 0; i < fitted.folded.size() && cluster < 0; ++i)
        if (fitted.folded[i] && !view.map().nodes()[i].coordinator) cluster = int(i);
    QVERIFY(cluster >= 0);
    // Turns the node's map position into a point of the widget: its offset from the map's corner
    // is scaled by drawn width over map width and added to the drawn corner. With a map 4000 wide
    // drawn 1000 wide, a node 800 from the left edge lies 200 from the drawn one. The bounds are
    // taken with the view's own font, so that both rectangles describe the same drawing.
    const QPointF at = view.map().nodes()[size_t(cluster)].pos;
    const QRectF bounds = NetworkMapPainter(view.font()).bounds(view.map());
    const QRectF drawn = view.drawnBounds();
    const QPointF where =
        drawn.topLeft() + (at - bounds.topLeft()) * drawn.width() / bounds.width();
    QTest::mouseDClick(&view, Qt::LeftButton, Qt::NoModifier, where.toPoint());
    // Folding flags are indexed by node, so the same index can be asked again after the click.
    QVERIFY(!view.folding().folded[size_t(cluster)]);

    QTemporaryDir dir;
    for (const char* name : {"map.png", "map.svg"}) {
        const QString path = dir.filePath(QLatin1String(name));
        QVERIFY(SaveNetworkMap(input, path, nullptr));
        QVERIFY2(QFileInfo(path).size() < 10'000'000, name);
    }
    const QImage picture(dir.filePath(QStringLiteral("map.png")));
    // The longer side may reach 4096 + 400 = 4496 pixels, however many nodes there are.
    QVERIFY2(std::max(picture.width(), picture.height()) <= 4096 + 400,
             qPrintable(QStringLiteral("%1 x %2").arg(picture.width()).arg(picture.height())));
    QFile svg(dir.filePath(QStringLiteral("map.svg")));
    QVERIFY(svg.open(QIODevice::ReadOnly));
    const QByteArray text = svg.readAll();
    // The first, one from the middle and the last serial number: 1500 routers end at 200001500.
    // Nodes folded in the pane must be in the file too.
    for (const char* sn : {"200000001", "200000777", "200001500"})
        QVERIFY2(text.contains(sn), sn);
}

// Two ways for a run to end before the number of nodes is known, each with its own closing line.
void TestSurveyTab::barIsEmptyAfterARunWithoutTotal_data() {
    QTest::addColumn<bool>("stopDuringTableRead");
    QTest::addColumn<QString>("closing"); // the run's closing line
    QTest::newRow("stopped during the table read") << true << "Принудительная остановка";
    QTest::newRow("nothing to ask") << false << "Процедура сбора информации завершена";
}

void TestSurveyTab::barIsEmptyAfterARunWithoutTotal() {
    QFETCH(bool, stopDuringTableRead);
    QFETCH(QString, closing);
    SurveyFixture fx;
    QVERIFY(fx.start(SurveyFixture::defaultScenario(), 0.02));
    fx.prompts.yes = stopDuringTableRead;
    if (!stopDuringTableRead) fx.station->table().setRows({}); // no coordinator, no table read
    SurveyBar bar(*fx.survey);
    bar.show();
    // Stops the run from inside its own log signal, so the stop falls within the table read
    // without any timer. In the other case this line is not expected and the run ends by itself.
    QObject::connect(&fx.station->log(), &EventLog::lineAdded, &bar, [&](const QString& line) {
        if (line.contains(QStringLiteral("Считывание информации о роутерах")))
            fx.survey->BNetInfoStopClick();
    });
    QSignalSpy running(fx.survey.get(), &Survey::runningChanged);
    fx.survey->bAllNetInfoReqClick();
    // Checked right after the call with no waiting: the call returns only when the run is over,
    // having signalled its start and its end.
    QCOMPARE(running.size(), 2); // it ran, and ended
    QVERIFY(!fx.survey->running());
    QCOMPARE(fx.linesStartingWith(closing).size(), 1);
    auto* progress = child<QProgressBar>(bar, "pbSurvey");
    // QProgressBar shows a busy indicator while minimum and maximum are both 0, so a real range
    // has to be back once the run ends.
    QVERIFY(progress->maximum() > progress->minimum()); // no busy animation
    QCOMPARE(progress->value(), progress->minimum());
}

QTEST_MAIN(TestSurveyTab)
#include "tst_surveytab.moc"
