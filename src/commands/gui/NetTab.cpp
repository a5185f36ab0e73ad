/*
 * Puts together the pages of the network tab and wires the report, the stored surveys and the map
 * to one another. The report's three fields are not kept as members: showNode finds them by object
 * name, so buildNetInfo has to run before it. They are filled once at construction and again on
 * each nodeChanged. Double clicks leave the tab as signals, deviceRowRequested from the map and
 * deviceRowMarked from the history, and the owner acts on them.
 */
#include "commands/gui/NetTab.h"

#include "commands/gui/AddressTablePage.h"
#include "inbound/AnswerModels.h"
#include "inbound/gui/GridView.h"
#include "shell/Station.h"
#include "survey/gui/NetworkMapPanel.h"
#include "survey/gui/NetworkMapView.h"
#include "survey/gui/SurveyBar.h"
#include "survey/gui/SurveyHistoryPanel.h"

#include <QFormLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QSplitter>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {
// The object name is the key by which showNode finds the field again, so the two places must
// change together.
QLineEdit* readOnlyField(const char* name) {
    auto* field = new QLineEdit;
    field->setObjectName(QLatin1String(name));
    field->setReadOnly(true);
    field->setMaximumWidth(220);
    return field;
}

QWidget* page(const char* name) {
    auto* widget = new QWidget;
    widget->setObjectName(QLatin1String(name));
    return widget;
}
} // namespace

NetTab::NetTab(Station& station, Survey& survey, QWidget* parent)
    : QWidget(parent), station_(station), models_(station.models()), survey_(survey) {
    setObjectName(QStringLiteral("tsNet"));
    pages_ = new QTabWidget;
    pages_->setObjectName(QStringLiteral("NetPages"));
    pages_->addTab(new AddressTablePage(station_), QStringLiteral("Таблица адресов"));
    pages_->addTab(buildNetInfo(), QStringLiteral("Сетевое окружение"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addWidget(pages_);
    // Shows what the model already holds, since nodeChanged reports only later changes. The pages
    // must be built by now.
    showNode();
    connect(&models_.netInfo, &NetInfoPage::nodeChanged, this, &NetTab::showNode);
}

// The tab widget becomes the page's parent, and the page goes after those already there.
void NetTab::addPage(QWidget* page, const QString& title) {
    pages_->addTab(page, title);
}

QWidget* NetTab::buildNetInfo() {
    auto* tab = page("tsNetInfo");
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Серийный номер узла"), readOnlyField("cnetinfoSN"));
    form->addRow(QStringLiteral("Количество узлов, для которых узел является родительским:"),
                 readOnlyField("cnetinfoNAD"));
    form->addRow(QStringLiteral("Количество соседних узлов"), readOnlyField("cnetinfoNND"));
    auto* grid = new GridView("NetInfoView");
    // The view does not own the model. It must be set before the widths below, because the header
    // has no sections to resize until then.
    grid->setModel(&models_.netInfo.NetInfoView());
    QHeaderView* header = grid->horizontalHeader();
    header->resizeSection(NeighbourTable::Serial, 200);
    header->resizeSection(NeighbourTable::Identifier, 205);
    header->resizeSection(NeighbourTable::LinkQuality, 235);
    header->resizeSection(NeighbourTable::Relation, 310);
    // The report on the left, the map of every report on the right.
    auto* report = new QWidget;
    auto* reportLayout = new QVBoxLayout(report);
    reportLayout->setContentsMargins(0, 0, 0, 0);
    reportLayout->addLayout(form);
    reportLayout->addWidget(grid, 1);
    // Created before the history panel's connections, which use mapPanel_ as their receiver.
    mapPanel_ = new NetworkMapPanel(survey_);
    connect(mapPanel_, &NetworkMapPanel::nodeActivated, this, &NetTab::deviceRowRequested);
    // The stored surveys share the left side with the report; the map draws their comparison.
    auto* history = new SurveyHistoryPanel(station_);
    connect(history, &SurveyHistoryPanel::comparisonReady, mapPanel_,
            &NetworkMapPanel::showComparison);
    // The node is marked on the map before the signal goes out, so the map already shows it when
    // the owner selects the row.
    connect(history, &SurveyHistoryPanel::nodeActivated, this, [this](const QString& sn) {
        mapPanel_->view()->markNode(sn);
        Q_EMIT deviceRowMarked(sn);
    });
    auto* sides = new QTabWidget;
    sides->setObjectName(QStringLiteral("NetInfoSides"));
    sides->addTab(report, QStringLiteral("Ответ узла"));
    sides->addTab(history, QStringLiteral("История обзоров"));
    auto* split = new QSplitter(Qt::Horizontal);
    split->setObjectName(QStringLiteral("NetInfoSplit"));
    // Keeps either side from being dragged down to nothing.
    split->setChildrenCollapsible(false);
    split->addWidget(sides);
    split->addWidget(mapPanel_);
    // Spare width is shared 2 to 3: of 100 added pixels about 40 go to the left side and 60 to the
    // map.
    split->setStretchFactor(0, 2);
    split->setStretchFactor(1, 3);
    auto* layout = new QVBoxLayout(tab);
    layout->addWidget(new SurveyBar(survey_));
    // The stretch gives all spare height to the splitter, while the survey bar keeps its own.
    layout->addWidget(split, 1);
    return tab;
}

// The search goes through all levels of children, as the fields sit several widgets deep. The
// results are used unchecked, so the three names must exist.
void NetTab::showNode() {
    const NetInfoPage& node = models_.netInfo;
    findChild<QLineEdit*>(QStringLiteral("cnetinfoSN"))->setText(node.cnetinfoSN());
    findChild<QLineEdit*>(QStringLiteral("cnetinfoNAD"))->setText(node.cnetinfoNAD());
    findChild<QLineEdit*>(QStringLiteral("cnetinfoNND"))->setText(node.cnetinfoNND());
}
