/*
 * Builds the main window and keeps its controls in step with the station. The constructor creates
 * the toolbars, three work tabs and a bottom panel, then restores sizes and calls ALUpdate.
 * Station and survey signals lead back to ALUpdate, which works out afresh what is enabled. Clicks
 * go the other way, as calls on the station. Many widgets are found by object name, so those names
 * must match the strings used here. On closing, closeEvent stops the station and collects the
 * layout, and the destructor writes the settings.
 */
#include "shell/gui/MainUnit.h"

#include "commands/NetworkOperations.h"
#include "commands/gui/ConfigTab.h"
#include "commands/gui/NetTab.h"
#include "devices/gui/DeviceGridView.h"
#include "devices/gui/DeviceTablePage.h"
#include "devices/gui/SNChoiceLists.h"
#include "monitor/SurveyFeed.h"
#include "monitor/gui/StatsPage.h"
#include "readings/gui/ReadingsPage.h"
#include "shell/Station.h"
#include "shell/SurveyWatch.h"
#include "shell/gui/LogView.h"
#include "shell/gui/SettingsPanel.h"
#include "shell/gui/WindowStateStore.h"
#include "survey/NetworkMap.h"
#include "survey/Survey.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QThread>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
constexpr int kCloseQueryDelayMs = 20;
constexpr int kBottomPanelHeight = 220;

QToolBar* newToolBar(QMainWindow* window, const char* name, const QString& title) {
    auto* bar = window->addToolBar(title);
    // Qt matches toolbars by object name when it saves and restores a window's layout, so each bar
    // needs a stable, unique one.
    bar->setObjectName(QLatin1String(name));
    bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    bar->setIconSize(QSize(22, 22));
    return bar;
}

QWidget* newPage(const char* name) {
    auto* page = new QWidget;
    page->setObjectName(QLatin1String(name));
    return page;
}
} // namespace

TfrmMain::TfrmMain(Station& station, QWidget* parent) : QMainWindow(parent), station_(station) {
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("RF демон ") + QStringLiteral(RF_VERSION));
    setWindowIcon(style()->standardIcon(QStyle::SP_DriveNetIcon));
    // No larger than the screen it opens on: field laptops have 1366 x 768.
    resize(QSize(1366, 820).boundedTo(screen()->availableGeometry().size()));

    // Comes before the tabs, yet the toggle it creates calls ALUpdate, which uses pages_. Nothing
    // may change that toggle until the constructor has built the rest.
    buildToolbars();

    pages_ = new QTabWidget;
    pages_->setObjectName(QStringLiteral("PageControl"));
    pages_->setDocumentMode(true);
    auto* tablePage = newPage("tsTable");
    auto* tableLayout = new QVBoxLayout(tablePage);
    tableLayout->setContentsMargins(0, 0, 0, 0);
    tableLayout->addWidget(new DeviceTablePage(station_));
    pages_->addTab(tablePage, QStringLiteral("Таблица соответствия"));
    // The tab order is fixed by use: 0 is the device table, 1 configuration, 2 the radio network.
    // ALUpdate, selectDeviceRow and the repaint on page change address tabs by these numbers, so a
    // tab inserted between them means changing all three.
    pages_->addTab(new ConfigTab(station_), QStringLiteral("Конфигурирование"));
    survey_ = &station_.survey();
    auto* netTab = new NetTab(station_, *survey_);
    connect(netTab, &NetTab::deviceRowRequested, this, &TfrmMain::selectDeviceRow);
    connect(netTab, &NetTab::deviceRowMarked, this,
            [this](const QString& sn) { markDeviceRow(sn); });
    connect(survey_, &Survey::runningChanged, this, [this](bool running) {
        ALUpdate();
        // The address table's buttons are hidden during a run.
        if (auto* panel = findChild<QWidget*>(QStringLiteral("pInfoTableButtons")))
            panel->setVisible(!running);
    });
    auto* statsPage = new StatsPage(station_);
    connect(statsPage, &StatsPage::deviceRowRequested, this, &TfrmMain::selectDeviceRow);
    netTab->addPage(statsPage, QStringLiteral("Статистика"));
    netTab->addPage(new ReadingsPage(station_), QStringLiteral("Показания"));
    // The whole map is rebuilt from the survey's current input at each change of its records, and
    // the result goes into the station's statistics.
    connect(survey_, &Survey::recordsChanged, this,
            [this] { TakeSurvey(station_.stats(), NetworkMap::Build(survey_->mapInput())); });
    pages_->addTab(netTab, QStringLiteral("Настройка и диагностика радиосети"));

    bottomPages_ = new QTabWidget;
    bottomPages_->setObjectName(QStringLiteral("RzSizePanel1"));
    bottomPages_->setTabPosition(QTabWidget::South);
    bottomPages_->addTab(buildIndicatorsPage(), QStringLiteral("Индикаторы"));
    logView_ = new LogView(station_.log());
    auto* logPage = newPage("tsLog");
    auto* logLayout = new QVBoxLayout(logPage);
    logLayout->setContentsMargins(0, 0, 0, 0);
    logLayout->setSpacing(2);
    auto* logFilter = new QLineEdit;
    logFilter->setObjectName(QStringLiteral("eLogFilter"));
    logFilter->setPlaceholderText(
        QStringLiteral("Фильтр: показывать только строки, содержащие текст"));
    logFilter->setClearButtonEnabled(true);
    connect(logFilter, &QLineEdit::textChanged, logView_, &LogView::setFilter);
    logLayout->addWidget(logFilter);
    logLayout->addWidget(logView_);
    bottomPages_->addTab(logPage, QStringLiteral("Лог"));
    bottomPages_->setCurrentIndex(1);

    split_ = new QSplitter(Qt::Vertical);
    split_->setObjectName(QStringLiteral("MainSplitter"));
    split_->setChildrenCollapsible(false);
    split_->addWidget(pages_);
    split_->addWidget(bottomPages_);
    split_->setStretchFactor(0, 1);
    // A first split from the constant; the saved panel height replaces it further down, once the
    // pages are built.
    split_->setSizes({height() - kBottomPanelHeight, kBottomPanelHeight});
    setCentralWidget(split_);

    linkState_ = new QLabel;
    linkState_->setObjectName(QStringLiteral("lLinkState"));
    statusBar()->addWidget(linkState_);

    // Selected before the connection below, so this first choice causes no extra repaint.
    pages_->setCurrentIndex(0);
    // Each table's row styles depend on the other table: a page shown is painted afresh.
    connect(pages_, &QTabWidget::currentChanged, this, [this](int page) {
        const char* grid = page == 0 ? "cxView" : page == 2 ? "InfoTable" : nullptr;
        // The update goes to the viewport because a scrolling view paints its cells there;
        // updating the view itself would not redraw them.
        if (auto* view = grid ? findChild<QAbstractItemView*>(QLatin1String(grid)) : nullptr)
            view->viewport()->update();
    });
    AddSNChoiceLists(this, station_.table());
    // With a height of 768 and a saved panel of 220 the tabs get 548. This runs before
    // RestoreWindowState, so whatever that restores is applied on top. The list's column widths
    // come after it, and so the widths from the settings win.
    split_->setSizes(
        {height() - station_.settings().RzSizePanel1, station_.settings().RzSizePanel1});
    RestoreWindowState(*this, windowStateFile());
    applyValListWidths();
    connect(&station_, &Station::startedChanged, this, &TfrmMain::ALUpdate);
    // Has to stay at the end: ALUpdate uses the tabs, the settings panel and the link label
    // without null checks.
    ALUpdate();
}

TfrmMain::~TfrmMain() {
    // The child widgets are still alive in the destructor's body, so the splitter can be asked for
    // its sizes; if it has no second one, the old setting is kept. The station must outlive the
    // window, since it is used here.
    station_.settings().RzSizePanel1 = split_->sizes().value(1, station_.settings().RzSizePanel1);
    station_.SaveSettings();
}

void TfrmMain::applyValListWidths() {
    auto* values = findChild<QTableView*>(QStringLiteral("ValList"));
    const Settings& s = station_.settings();
    // The widths are stored as text. Empty or non-numeric text converts to 0, which leaves that
    // column at its default width.
    const int widths[] = {s.Col1Size.toInt(), s.Col2Size.toInt()};
    for (int column = 0; values && column < 2; ++column)
        if (widths[column] > 0) values->setColumnWidth(column, widths[column]);
}

// Only updates the settings in memory; the destructor's SaveSettings stores them, so this has to
// run earlier.
void TfrmMain::FormClose() {
    if (auto* values = findChild<QTableView*>(QStringLiteral("ValList"))) {
        station_.settings().Col1Size = QString::number(values->columnWidth(0));
        station_.settings().Col2Size = QString::number(values->columnWidth(1));
    }
}

QString TfrmMain::windowStateFile() const {
    // A station without a settings folder (a test's) keeps no window state.
    if (station_.settingsDir().isEmpty()) return {};
    return station_.settingsDir() + QStringLiteral("set.xml");
}

void TfrmMain::Start_serverClick() {
    // Cleared before AStart, so the start begins outside transparent mode even with the toggle
    // checked. ALUpdate then copies the toggle's state back.
    station_.global().TransparentMode = false;
    station_.AStart();
    ALUpdate();
}

// Creates a toolbar action that can be found by name. The action takes the name itself and its
// button the name plus "Button", such as "AStop" and "AStopButton", so a search for either is
// unambiguous. An empty hint makes the caption the tooltip.
QAction* TfrmMain::addAction(QToolBar* bar, const char* name, const QString& text,
                             const QString& hint, int icon) {
    auto* action = bar->addAction(style()->standardIcon(QStyle::StandardPixmap(icon)), text);
    action->setObjectName(QLatin1String(name));
    action->setToolTip(hint.isEmpty() ? text : hint);
    if (QWidget* button = bar->widgetForAction(action))
        button->setObjectName(QLatin1String(name) + QStringLiteral("Button"));
    return action;
}

// Builds the bars and fills whileStarted_ with the actions that make sense only on a running link.
// Start, settings, log and exit actions stay out of that list, so they remain usable while the
// station is stopped.
void TfrmMain::buildToolbars() {
    auto* menuBar = newToolBar(this, "tbMenu", QStringLiteral("Меню"));
    start_ = addAction(menuBar, "Start_server", QStringLiteral("Старт"), {}, QStyle::SP_MediaPlay);
    connect(start_, &QAction::triggered, this, &TfrmMain::Start_serverClick);
    auto* stop = addAction(menuBar, "AStop", QStringLiteral("Стоп"), {}, QStyle::SP_MediaStop);
    connect(stop, &QAction::triggered, &station_, &Station::AStop);
    transparent_ = addAction(menuBar, "Start_prog_bridge_mode", QStringLiteral("Прозрачный режим"),
                             {}, QStyle::SP_CommandLink);
    transparent_->setCheckable(true);
    // Connected to toggled and not triggered, so a change made from code updates the controls as
    // well as a click does.
    connect(transparent_, &QAction::toggled, this, &TfrmMain::ALUpdate);
    whileStarted_ << stop << transparent_;

    auto* settingsBar = newToolBar(this, "tbSettings", QStringLiteral("Настройки"));
    auto* settingsButton = new QToolButton;
    settingsButton->setObjectName(QStringLiteral("bSettings"));
    settingsButton->setText(QStringLiteral("Настройки"));
    settingsButton->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    settingsButton->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    // The settings drop down below their button as a panel of the window.
    settingsPanel_ = new SettingsPanel(station_.settings(), this);
    // As a popup it closes on a click outside it. It is then a top-level window, although this
    // window still owns it, and so its position must be in screen coordinates.
    settingsPanel_->setWindowFlags(Qt::Popup);
    connect(settingsButton, &QToolButton::clicked, this, [this, settingsButton] {
        settingsPanel_->move(settingsButton->mapToGlobal(QPoint(0, settingsButton->height())));
        settingsPanel_->show();
    });
    connect(settingsPanel_, &SettingsPanel::linkKindChanged, this, [this](int kind) {
        // Kind 0 is the COM link. The flag is set before ALUpdate, which passes it on to the
        // settings panel.
        station_.global().ComLink = kind == 0;
        ALUpdate();
    });
    settingsBar->addWidget(settingsButton);

    auto* netBar = newToolBar(this, "tbNetStart", QStringLiteral("Формирование сети"));
    auto* netOnce = addAction(netBar, "bNetStart", QStringLiteral("Формирование сети"),
                              QStringLiteral("процедура формирования сети выполняется однократно"),
                              QStyle::SP_DriveNetIcon);
    auto* netAuto =
        addAction(netBar, "bNetStartAuto", QStringLiteral("Формирование сети"),
                  QStringLiteral("процедура формирования сети выполняется автоматически"),
                  QStyle::SP_BrowserReload);
    connect(netOnce, &QAction::triggered, this, [this] { station_.NetStart(false); });
    connect(netAuto, &QAction::triggered, this, [this] { station_.NetStart(true); });
    whileStarted_ << netOnce << netAuto;

    auto* restartBar = newToolBar(this, "tbRestart", QStringLiteral("Перезагрузка"));
    auto* restartKeep =
        addAction(restartBar, "bRestart", QStringLiteral("Перезагрузка"),
                  QStringLiteral("Перезагрузка без очистки текущего сетевого состояния"),
                  QStyle::SP_BrowserReload);
    auto* restartClear =
        addAction(restartBar, "bRestartClear", QStringLiteral("Перезагрузка"),
                  QStringLiteral("Перезагрузка с очисткой текущего сетевого состояния"),
                  QStyle::SP_TrashIcon);
    // The second argument says whether the network state is kept: true here, false for the
    // clearing restart.
    connect(restartKeep, &QAction::triggered, this, [this] { CoordinatorRestart(station_, true); });
    connect(restartClear, &QAction::triggered, this,
            [this] { CoordinatorRestart(station_, false); });
    whileStarted_ << restartKeep << restartClear;

    auto* updateBar = newToolBar(this, "tbUpdate", QStringLiteral("Обновление"));
    whileStarted_ << addAction(updateBar, "bBootloader", QStringLiteral("Обновление ПО"), {},
                               QStyle::SP_ArrowUp);

    auto* logBar = newToolBar(this, "tbLog", QStringLiteral("Лог"));
    auto* clearLog = addAction(logBar, "AClearLog", QStringLiteral("Очистить лог"), {},
                               QStyle::SP_DialogResetButton);
    // Only the log is told; the log view empties itself when the log reports that it was cleared.
    connect(clearLog, &QAction::triggered, &station_.log(), &EventLog::clear);
    auto* saveLog = addAction(logBar, "buttonSaveLog", QStringLiteral("Сохранить лог"), {},
                              QStyle::SP_DialogSaveButton);
    connect(saveLog, &QAction::triggered, &station_, &Station::SaveLog);

    auto* exitBar = newToolBar(this, "tbExit", QStringLiteral("Выход"));
    auto* exit =
        addAction(exitBar, "AExit", QStringLiteral("Выход"),
                  QStringLiteral("Завершает работу программы"), QStyle::SP_DialogCloseButton);
    connect(exit, &QAction::triggered, this, &TfrmMain::AExit);
}

// Makes one caption and value row per entry that has a caption. Each value label bears the entry's
// name, and the changed signal finds it by that name. A change to an entry without a row finds no
// label and is ignored.
QWidget* TfrmMain::buildIndicatorsPage() {
    auto* page = newPage("tsIndicators");
    auto* grid = new QGridLayout(page);
    grid->setColumnStretch(1, 1);
    grid->setHorizontalSpacing(16);
    Indicators& indicators = station_.indicators();
    int row = 0;
    for (const Indicators::Entry& entry : Indicators::kEntries) {
        if (!*entry.caption) continue; // the net-start label sits on a hidden panel
        auto* caption = new QLabel(QString::fromUtf8(entry.caption));
        auto* label = new QLabel(indicators.text(QLatin1String(entry.label)));
        label->setObjectName(QLatin1String(entry.label));
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        grid->addWidget(caption, row, 0);
        grid->addWidget(label, row, 1);
        ++row;
    }
    // The empty row after the last entry takes the spare height, which keeps the entries together
    // at the top.
    grid->setRowStretch(row, 1);
    connect(&indicators, &Indicators::changed, page,
            [page](const QString& name, const QString& text) {
                if (auto* label = page->findChild<QLabel*>(name)) label->setText(text);
            });
    return page;
}

// Recomputes the state of the controls from the started flag, the transparent toggle and the
// survey flag. It can be called at any time and in any order of events, because it does not rely
// on the previous state. The toggle is the source of TransparentMode: a value set elsewhere lasts
// only until the next call.
void TfrmMain::ALUpdate() {
    const bool started = station_.fields().b_start;
    station_.global().TransparentMode = transparent_->isChecked();
    start_->setEnabled(!started);
    for (QAction* action : whileStarted_)
        action->setEnabled(started);
    pages_->setTabEnabled(1, started);
    pages_->setTabEnabled(2, started);
    // Transparent mode hides the network tab, while the configuration tab stays and only its
    // panels are disabled.
    pages_->setTabVisible(2, !transparent_->isChecked());
    for (const char* panel : {"ConfigPanel", "PanelRead"})
        if (auto* widget = pages_->findChild<QWidget*>(QLatin1String(panel)))
            widget->setEnabled(started && !transparent_->isChecked());
    settingsPanel_->updateEnabled(started, station_.global().ComLink);
    linkState_->setText(station_.LinkSummary());
    // A running survey keeps the other network and configuration operations out.
    if (!station_.fields().SurveyRunning) return;
    // Must follow the general pass, which has just enabled these on a started link. Stop is not in
    // the list, so the link can still be stopped during a survey.
    for (const char* name : {"bNetStart", "bNetStartAuto", "bRestart", "bRestartClear",
                             "bBootloader", "Start_prog_bridge_mode"})
        if (auto* action = findChild<QAction*>(QLatin1String(name))) action->setEnabled(false);
    for (const char* name : {"ConfigPanel", "PanelRead"})
        if (auto* panel = pages_->findChild<QWidget*>(QLatin1String(name)))
            panel->setEnabled(false);
}

void TfrmMain::selectDeviceRow(const QString& sn) {
    const int shown = pages_->currentIndex();
    pages_->setCurrentIndex(0); // shown first, so the grid scrolls in its real size
    // With no matching row the user is taken back to the page they came from.
    if (!markDeviceRow(sn)) pages_->setCurrentIndex(shown);
}

bool TfrmMain::markDeviceRow(const QString& sn) {
    DeviceTable& table = station_.table();
    // The serial number is tried first. Only when that fails are the rows compared by NodeKey, and
    // the first match ends the loop.
    int row = table.FindRowBySN(sn);
    for (int r = 0; row < 0 && r < table.rowCount(); ++r) // a node known only by its key
        if (NodeKey(table.row(r).sn) == sn) row = r;
    auto* view = findChild<DeviceGridView*>(QStringLiteral("cxView"));
    if (row < 0 || !view) return false;
    // Table rows and grid rows are numbered differently, so the index has to go through gridRow.
    const QModelIndex cell = view->model()->index(DeviceGridView::gridRow(row), 0);
    view->setCurrentIndex(cell); // the grid selects cells: the row's first one takes the focus
    view->scrollTo(cell);
    return true;
}

void TfrmMain::FormCloseQuery() {
    // Blocks the window's thread for 20 ms before the stop. Events queued by then are handled
    // before closing goes on, while the widgets still exist.
    QThread::msleep(kCloseQueryDelayMs);
    station_.AStop();
    QApplication::processEvents();
}

void TfrmMain::AExit() {
    // close() leads to closeEvent, which stops the station again, so AStop has to bear a second
    // call.
    station_.AStop();
    close();
}

// The column widths and window state are read while the widgets are still there. The event is
// accepted in every case, so closing cannot be refused here.
void TfrmMain::closeEvent(QCloseEvent* event) {
    FormCloseQuery();
    FormClose();
    SaveWindowState(*this, windowStateFile());
    event->accept();
}
