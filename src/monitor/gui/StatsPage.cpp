/*
 * Builds the statistics page: a filter box and buttons above a grid that shows the model through a
 * sorting and filtering proxy. A timer refreshes the model, and its changes reach the grid through
 * the proxy. Reset and save bypass the proxy and work on the station's statistics and the model's
 * own rows.
 */
#include "monitor/gui/StatsPage.h"

#include "inbound/gui/GridView.h"
#include "monitor/gui/StatsModel.h"
#include "shell/Station.h"

#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QVBoxLayout>

StatsPage::StatsPage(Station& station, QWidget* parent)
    : QWidget(parent), station_(station),
      model_(new StatsModel(station.stats(), station.table(), this)),
      proxy_(new QSortFilterProxyModel(this)) {
    setObjectName(QStringLiteral("tsStats"));
    proxy_->setSourceModel(model_);
    proxy_->setSortRole(StatsModel::SortRole);
    // -1 makes the filter search all columns: a row stays when one of its cells contains the text.
    proxy_->setFilterKeyColumn(-1);
    proxy_->setFilterCaseSensitivity(Qt::CaseInsensitive);
    // Created without a parent; adding it to the layout below makes it a child of the page.
    grid_ = new GridView("StatsView");
    grid_->setModel(proxy_);
    grid_->setSortingEnabled(true);
    grid_->sortByColumn(StatsSNColumn(), Qt::AscendingOrder);
    grid_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    connect(grid_, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        // The clicked index is the proxy's, so the serial number is read from the same proxy row.
        // With sorting or a filter on, that row number would name another modem in the model.
        const QModelIndex sn = proxy_->index(index.row(), StatsSNColumn());
        Q_EMIT deviceRowRequested(sn.data().toString());
    });
    refresh_.setInterval(kRefreshMs);
    // An idle tick costs little, since the model returns at once when the generation is unchanged.
    connect(&refresh_, &QTimer::timeout, model_, &StatsModel::refresh);
    refresh_.start();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(buildButtons());
    layout->addWidget(grid_, 1);
}

QWidget* StatsPage::buildButtons() {
    auto* panel = new QWidget;
    auto* filter = new QLineEdit;
    filter->setObjectName(QStringLiteral("eStatsFilter"));
    filter->setPlaceholderText(QStringLiteral("Фильтр"));
    filter->setClearButtonEnabled(true);
    connect(filter, &QLineEdit::textChanged, proxy_, &QSortFilterProxyModel::setFilterFixedString);
    auto* reset = new QPushButton(QStringLiteral("Сбросить"));
    reset->setObjectName(QStringLiteral("bStatsReset"));
    connect(reset, &QPushButton::clicked, this, [this] {
        station_.stats().reset();
        // Shows the result of the reset at once instead of at the next tick.
        model_->refresh();
    });
    auto* save = new QPushButton(QStringLiteral("Сохранить в файл"));
    save->setObjectName(QStringLiteral("bStatsSave"));
    connect(save, &QPushButton::clicked, this, &StatsPage::save);
    auto* layout = new QHBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(filter, 1);
    layout->addWidget(reset);
    layout->addWidget(save);
    return panel;
}

void StatsPage::save() {
    const QString path = station_.prompts().saveFileName(QStringLiteral("*.csv"));
    if (path.isEmpty()) return;
    // Brings the rows up to date, as they may be one timer period old. They come from the model
    // and not from the proxy, so the file holds all modems in the order first seen, whatever the
    // page filters or sorts by.
    model_->refresh();
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(StatsCsv(model_->rows())) < 0)
        station_.prompts().showMessage(QStringLiteral("Не удалось записать файл ") + path +
                                       QStringLiteral(": ") + file.errorString());
}
