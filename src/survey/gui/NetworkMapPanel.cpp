/*
 * Hosts the map view under a bar with a title and buttons, and feeds it from the survey. Record
 * changes go through a single-shot timer to refresh(), which hands the survey's current map input
 * to the view; a change of the running state or showing the page refreshes at once. While a
 * comparison is on screen refresh() leaves the view alone, until closeComparison() puts the live
 * input back. The differences kept here serve only for saving, where they go to the writer with
 * the view's input.
 */
#include "survey/gui/NetworkMapPanel.h"

#include "survey/Survey.h"
#include "survey/gui/NetworkMapView.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {
// Records arrive one by one during a survey; the map is laid out again at most this often.
constexpr int kRebuildMs = 250;
} // namespace

NetworkMapPanel::NetworkMapPanel(Survey& survey, QWidget* parent)
    : QWidget(parent), survey_(survey) {
    setObjectName(QStringLiteral("NetMapPanel"));
    title_ = new QLabel(QStringLiteral("<b>Карта сети</b>"));
    title_->setObjectName(QStringLiteral("lMapTitle"));
    close_ = new QPushButton(QStringLiteral("Закрыть сравнение"));
    close_->setObjectName(QStringLiteral("bCloseComparison"));
    close_->setVisible(false);
    auto* fit = new QPushButton(QStringLiteral("Вся карта"));
    fit->setObjectName(QStringLiteral("bFitMap"));
    fit->setToolTip(QStringLiteral("Показать всю карту в окне (колесо мыши — масштаб, "
                                   "перетаскивание — сдвиг)"));
    auto* save = new QPushButton(QStringLiteral("Сохранить карту"));
    save->setObjectName(QStringLiteral("bSaveMap"));
    // The widgets are made without a parent; once their layout is installed on the panel, Qt makes
    // them its children and it deletes them.
    view_ = new NetworkMapView;
    auto* bar = new QHBoxLayout;
    bar->addWidget(title_);
    bar->addStretch(1);
    bar->addWidget(close_);
    bar->addWidget(fit);
    bar->addWidget(save);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(bar);
    layout->addWidget(view_, 1);

    pending_ = new QTimer(this);
    pending_->setSingleShot(true);
    pending_->setInterval(kRebuildMs);
    connect(pending_, &QTimer::timeout, this, &NetworkMapPanel::refresh);
    // At most one rebuild per interval, however fast records come.
    connect(&survey_, &Survey::recordsChanged, pending_, [this] {
        // A running timer is left alone, since restarting it would put the rebuild off for as long
        // as records kept coming. Records at 0, 100 and 200 ms give one refresh at about 250 ms.
        if (!pending_->isActive()) pending_->start();
    });
    connect(&survey_, &Survey::runningChanged, this, &NetworkMapPanel::refresh);
    connect(fit, &QPushButton::clicked, view_, &NetworkMapView::fitToView);
    connect(save, &QPushButton::clicked, this, &NetworkMapPanel::saveMap);
    connect(close_, &QPushButton::clicked, this, &NetworkMapPanel::closeComparison);
    connect(view_, &NetworkMapView::nodeActivated, this, &NetworkMapPanel::nodeActivated);
}

void NetworkMapPanel::refresh() {
    // Any direct refresh also covers the rebuild that was waiting, so the timer is stopped to
    // avoid doing the work twice.
    pending_->stop();
    if (!view_->comparing()) view_->setInput(survey_.mapInput());
}

void NetworkMapPanel::showComparison(const MapInput& input,
                                     const std::vector<SurveyDifference>& differences,
                                     const QString& title) {
    // Kept for saveMap(), because the view's input alone doesn't carry the differences.
    differences_ = differences;
    view_->showComparison(input, differences);
    title_->setText(QStringLiteral("<b>Сравнение:</b> ") + title.toHtmlEscaped());
    close_->setVisible(true);
}

void NetworkMapPanel::closeComparison() {
    differences_.clear();
    close_->setVisible(false);
    title_->setText(QStringLiteral("<b>Карта сети</b>"));
    // Goes to the view directly, because refresh() does nothing while the view is comparing;
    // setInput() is what ends that state. It also brings in records that came during the
    // comparison.
    view_->setInput(survey_.mapInput());
}

void NetworkMapPanel::showEvent(QShowEvent* event) {
    refresh(); // the tables may have changed while the page was hidden
    QWidget::showEvent(event);
}

void NetworkMapPanel::saveMap() {
    QString filter;
    QString path = QFileDialog::getSaveFileName(
        this, QStringLiteral("Сохранить карту"), QString(),
        QStringLiteral("Рисунок PNG (*.png);;Рисунок SVG (*.svg)"), &filter);
    if (path.isEmpty()) return;
    // A suffix typed by the user wins over the chosen filter. Without one, "map" becomes "map.svg"
    // under the SVG filter and "map.png" otherwise.
    if (QFileInfo(path).suffix().isEmpty())
        path +=
            filter.contains(QLatin1String("svg")) ? QStringLiteral(".svg") : QStringLiteral(".png");
    QString error;
    if (!SaveNetworkMap(view_->input(), path, &error, differences_))
        QMessageBox::warning(this, QString(), error);
}
