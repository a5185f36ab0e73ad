/*
 * Builds the page with the meter table on the left and a curve on the right, and keeps both
 * current. The table reads the model through a filtering and sorting proxy, and a timer refreshes
 * the model. Choosing a row passes its serial number and register to showCurve(), which stores
 * them in sn_ and name_ for redraw(). The curve is drawn from the stored series, again when the
 * span changes or when a reading of the chosen meter arrives.
 */
#include "readings/gui/ReadingsPage.h"

#include "inbound/gui/GridView.h"
#include "readings/gui/ReadingsModel.h"
#include "shell/Station.h"

#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDateTimeAxis>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QSortFilterProxyModel>
#include <QSplitter>
#include <QValueAxis>

namespace {
constexpr qint64 kDayMs = 24LL * 3600 * 1000;

// Matches the serial number or the address column.
class MeterFilter : public QSortFilterProxyModel {
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;
    // Changing text_ alone would leave the table as it was; invalidateFilter() makes the proxy ask
    // filterAcceptsRow() again.
    void setText(const QString& text) {
        text_ = text.trimmed();
        invalidateFilter();
    }

protected:
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
        if (text_.isEmpty()) return true;
        const auto cell = [&](int column) {
            return sourceModel()->index(row, column, parent).data().toString();
        };
        // Part of a serial number is enough, but an address must match whole: "12" finds address
        // 12 and a serial number containing 12, yet not address 120.
        return cell(ReadingsModel::SN).contains(text_) || cell(ReadingsModel::Address) == text_;
    }

private:
    QString text_;
};
} // namespace

ReadingsPage::ReadingsPage(Station& station, QWidget* parent)
    : QWidget(parent), station_(station), model_(new ReadingsModel(station.readings(), this)) {
    setObjectName(QStringLiteral("tsReadings"));
    auto* filter = new MeterFilter(this);
    proxy_ = filter;
    proxy_->setSourceModel(model_);
    // Without this role the proxy would compare the displayed text, and addresses and values would
    // sort as strings.
    proxy_->setSortRole(ReadingsModel::SortRole);
    grid_ = new GridView("ReadingsView");
    grid_->setModel(proxy_);
    grid_->setSortingEnabled(true);
    grid_->sortByColumn(ReadingsModel::SN, Qt::AscendingOrder);
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    grid_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Must follow setModel(), because the view's selection model belongs to the model set on it.
    connect(grid_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                if (!current.isValid()) return;
                const auto cell = [&](int column) {
                    // The row number is the proxy's, after filtering and sorting, so the cells
                    // have to be read through proxy_ and not from model_.
                    return proxy_->index(current.row(), column).data().toString();
                };
                showCurve(cell(ReadingsModel::SN), cell(ReadingsModel::Register));
            });

    auto* search = new QLineEdit;
    search->setObjectName(QStringLiteral("eReadingsFilter"));
    search->setPlaceholderText(QStringLiteral("Поиск по серийному номеру или адресу"));
    search->setClearButtonEnabled(true);
    connect(search, &QLineEdit::textChanged, this,
            [filter](const QString& text) { filter->setText(text); });

    span_ = new QComboBox;
    span_->setObjectName(QStringLiteral("cbReadingsSpan"));
    // The item's data is the span in milliseconds that redraw() subtracts from the present time.
    // The day must stay at index 0, which redraw() takes as the sign for hour-only labels.
    span_->addItem(QStringLiteral("Сутки"), kDayMs);
    span_->addItem(QStringLiteral("Неделя"), 7 * kDayMs);
    // Connected after the items are in, since adding the first one already changes the current
    // index.
    connect(span_, &QComboBox::currentIndexChanged, this, &ReadingsPage::redraw);
    title_ = new QLabel(QStringLiteral("Выберите строку, чтобы увидеть график"));
    title_->setObjectName(QStringLiteral("lReadingsCurve"));

    chart_ = new QChartView;
    chart_->setObjectName(QStringLiteral("ReadingsChart"));
    chart_->setRenderHint(QPainter::Antialiasing);
    chart_->chart()->legend()->hide();
    chart_->chart()->setMargins(QMargins(4, 4, 4, 4));

    auto* curveBar = new QHBoxLayout;
    curveBar->addWidget(title_, 1);
    curveBar->addWidget(span_);
    auto* curvePanel = new QWidget;
    auto* curveLayout = new QVBoxLayout(curvePanel);
    curveLayout->setContentsMargins(0, 0, 0, 0);
    curveLayout->addLayout(curveBar);
    curveLayout->addWidget(chart_, 1);

    auto* split = new QSplitter(Qt::Horizontal);
    split->setChildrenCollapsible(false);
    split->addWidget(grid_);
    split->addWidget(curvePanel);
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 1);
    split->setSizes({790, 550}); // the table whole on a 1366-pixel screen

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(search);
    layout->addWidget(split, 1);

    refresh_.setInterval(kRefreshMs);
    // Runs even when no reading arrives, because the ages shown grow with the clock.
    connect(&refresh_, &QTimer::timeout, model_, &ReadingsModel::refresh);
    refresh_.start();
    connect(&station.readings(), &Readings::changed, this, [this](const QString& sn) {
        // The curve on show grows with each reading of its meter.
        if (sn == sn_) redraw();
    });
}

void ReadingsPage::showCurve(const QString& sn, const QString& name) {
    sn_ = sn;
    name_ = name;
    redraw();
}

void ReadingsPage::redraw() {
    // Nothing has been chosen yet, so a change of span has no curve to draw.
    if (sn_.isEmpty()) return;
    QChart* chart = chart_->chart();
    chart->removeAllSeries();
    for (QAbstractAxis* axis : chart->axes())
        chart->removeAxis(axis);
    const qint64 to = QDateTime::currentMSecsSinceEpoch();
    const qint64 from = to - span_->currentData().toLongLong();
    if (!station_.openReadingsStore()) return;
    const auto points = station_.readings().store().series(sn_, name_, from, to);
    // The stored points carry only time and value, so the unit comes from the latest readings. If
    // the meter or register is not among them, the title goes without a unit.
    QString unit;
    if (const auto meter = station_.readings().latest().find(sn_);
        meter != station_.readings().latest().end())
        if (const auto v = meter->second.values.find(name_); v != meter->second.values.end())
            unit = v->second.unit;
    title_->setText(QStringLiteral("%1, %2%3: %4 точек")
                        .arg(sn_, name_, unit.isEmpty() ? QString() : QStringLiteral(", ") + unit)
                        .arg(points.size()));
    auto* series = new QLineSeries;
    // These bounds remain only when there are no points; otherwise the first point replaces both.
    double low = 0;
    double high = 1;
    for (size_t i = 0; i < points.size(); ++i) {
        // QDateTimeAxis places points by milliseconds since the epoch, so the time needs no
        // conversion.
        series->append(double(points[i].first), points[i].second);
        low = i ? std::min(low, points[i].second) : points[i].second;
        high = i ? std::max(high, points[i].second) : points[i].second;
    }
    // Series and axis must both belong to the chart before attachAxis() can join them.
    chart->addSeries(series);
    auto* time = new QDateTimeAxis;
    time->setFormat(span_->currentIndex() == 0 ? QStringLiteral("hh:mm")
                                               : QStringLiteral("dd.MM hh:mm"));
    time->setRange(QDateTime::fromMSecsSinceEpoch(from), QDateTime::fromMSecsSinceEpoch(to));
    // Seven ticks leave six gaps: 4 hours over a day, 28 hours over a week, so the week's labels
    // need the hour as well as the date.
    time->setTickCount(7);
    chart->addAxis(time, Qt::AlignBottom);
    series->attachAxis(time);
    auto* values = new QValueAxis;
    // Values from 220 to 230 get a pad of 0.5 on both sides. A flat curve would give an empty
    // range, so it is padded by 5% of its value, at least 1: a constant 50 spans 47.5 to 52.5, a
    // constant 0 spans -1 to 1.
    const double pad = high > low ? (high - low) * 0.05 : std::max(1.0, std::abs(high) * 0.05);
    values->setRange(low - pad, high + pad);
    // Rounds the range just set to even tick values, so it has to come after setRange().
    values->applyNiceNumbers();
    values->setLabelFormat(QStringLiteral("%.4g"));
    chart->addAxis(values, Qt::AlignLeft);
    series->attachAxis(values);
}
