/*
 * Shows the stored surveys in an upper table and the differences between two of them in a lower
 * one. A selection or a changed threshold leads to compare(), which asks the station's history for
 * the result, fills the lower table and passes the comparison on by signal. The pair on show is
 * remembered in shown_, so that a new threshold can repeat it and a removal can clear it. Button
 * states are worked out in selectionChanged(), which has to run after each change to the selection
 * or to the differences.
 */
#include "survey/gui/SurveyHistoryPanel.h"

#include "shell/Station.h"
#include "survey/SurveyHistory.h"
#include "survey/gui/DifferenceModel.h"
#include "survey/gui/SurveyListModel.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QSpinBox>
#include <QSplitter>
#include <QTableView>
#include <QVBoxLayout>

namespace {
// A read-only table that selects whole rows. The row height follows the view's font, with 6 pixels
// to spare.
QTableView* table(const char* name) {
    auto* view = new QTableView;
    view->setObjectName(QLatin1String(name));
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->verticalHeader()->setVisible(false);
    view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 6);
    view->horizontalHeader()->setStretchLastSection(true);
    return view;
}

QPushButton* button(const char* name, const QString& caption) {
    auto* b = new QPushButton(caption);
    b->setObjectName(QLatin1String(name));
    return b;
}
} // namespace

SurveyHistoryPanel::SurveyHistoryPanel(Station& station, QWidget* parent)
    : QWidget(parent), station_(station) {
    setObjectName(QStringLiteral("SurveyHistory"));
    list_ = new SurveyListModel(this);
    listView_ = table("SurveyList");
    listView_->setModel(list_);
    listView_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    listView_->setToolTip(QStringLiteral("Один выбранный обзор сравнивается с предыдущим, "
                                         "два — между собой (Ctrl+щелчок)"));
    listView_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);

    differences_ = new DifferenceModel(this);
    sorted_ = new QSortFilterProxyModel(this);
    sorted_->setSourceModel(differences_);
    // Sorting goes by the model's own sort role, not by the text displayed. Once sorted, a row of
    // the view is no longer the same row of differences_, so indexes from the view must be mapped
    // back before use.
    sorted_->setSortRole(DifferenceModel::SortRole);
    diffView_ = table("DiffView");
    diffView_->setModel(sorted_);
    diffView_->setSelectionMode(QAbstractItemView::SingleSelection);
    diffView_->setSortingEnabled(true);
    diffView_->sortByColumn(DifferenceModel::Kind, Qt::AscendingOrder);
    QHeaderView* header = diffView_->horizontalHeader();
    header->resizeSection(DifferenceModel::Kind, 195);
    header->resizeSection(DifferenceModel::Node, 80);
    header->resizeSection(DifferenceModel::Other, 80);
    header->resizeSection(DifferenceModel::Before, 80);

    compare_ = button("bCompare", QStringLiteral("Сравнить"));
    remove_ = button("bDeleteSurvey", QStringLiteral("Удалить"));
    save_ = button("bSaveDiff", QStringLiteral("Сохранить в файл"));
    save_->setToolTip(QStringLiteral("Отличия в файл CSV"));
    auto* threshold = new QSpinBox;
    threshold->setObjectName(QStringLiteral("seLqThreshold"));
    threshold->setRange(0, 255);
    // Set before valueChanged is connected below, so loading the stored threshold neither writes
    // the setting back nor starts a comparison.
    threshold->setValue(station_.settings().SurveyLqThreshold);
    threshold->setToolTip(QStringLiteral("Изменение качества связи (LQI) больше порога "
                                         "считается отличием"));
    result_ = new QLabel(QStringLiteral("Выберите обзор и нажмите «Сравнить»"));
    result_->setObjectName(QStringLiteral("lComparison"));
    result_->setWordWrap(true);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(compare_);
    buttons->addWidget(remove_);
    buttons->addStretch(1);
    buttons->addWidget(new QLabel(QStringLiteral("Порог LQI")));
    buttons->addWidget(threshold);
    auto* top = new QWidget;
    auto* topLayout = new QVBoxLayout(top);
    topLayout->setContentsMargins(0, 0, 0, 0);
    topLayout->addWidget(listView_, 1);
    topLayout->addLayout(buttons);
    auto* resultBar = new QHBoxLayout;
    resultBar->addWidget(result_, 1);
    resultBar->addWidget(save_);
    auto* bottom = new QWidget;
    auto* bottomLayout = new QVBoxLayout(bottom);
    bottomLayout->setContentsMargins(0, 0, 0, 0);
    bottomLayout->addLayout(resultBar);
    bottomLayout->addWidget(diffView_, 1);
    auto* split = new QSplitter(Qt::Vertical);
    split->setChildrenCollapsible(false);
    split->addWidget(top);
    split->addWidget(bottom);
    split->setStretchFactor(0, 2);
    split->setStretchFactor(1, 3);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(split);

    connect(compare_, &QPushButton::clicked, this, &SurveyHistoryPanel::compareSelected);
    connect(remove_, &QPushButton::clicked, this, &SurveyHistoryPanel::removeSelected);
    connect(save_, &QPushButton::clicked, this, &SurveyHistoryPanel::saveDifferences);
    // The setting is stored first because compare() reads the threshold from there. A zero second
    // id means that no comparison is on show, and then there is nothing to repeat.
    connect(threshold, &QSpinBox::valueChanged, this, [this](int value) {
        station_.settings().SurveyLqThreshold = value;
        if (shown_.second) compare(shown_.first, shown_.second);
    });
    // Connected only after setModel(), which gives the view a new selection model; a connection
    // made earlier would stay with the old one.
    connect(listView_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &SurveyHistoryPanel::selectionChanged);
    connect(listView_, &QTableView::doubleClicked, this, &SurveyHistoryPanel::compareSelected);
    connect(diffView_, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        // The click comes in the sorted order, while differences() is in the source order.
        const QModelIndex source = sorted_->mapToSource(index);
        const SurveyDifference& d = differences_->differences()[size_t(source.row())];
        // A link's row names the end in the column clicked, else its first end.
        Q_EMIT nodeActivated(source.column() == DifferenceModel::Other ? d.other : d.node);
    });
    SurveyHistory& history = station_.history();
    // The list follows the history's signals, so code that stores or removes a survey need not
    // call refresh().
    connect(&history, &SurveyHistory::surveyStored, this, &SurveyHistoryPanel::refresh);
    connect(&history, &SurveyHistory::surveyRemoved, this, &SurveyHistoryPanel::refresh);
    refresh();
}

// Replacing the list resets the model, and that drops the selection. It is therefore saved as
// survey ids, not rows, because a new survey shifts the rows below it. Ids that have left the list
// are passed over.
void SurveyHistoryPanel::refresh() {
    const QList<qint64> selected = selectedIds();
    list_->setSurveys(station_.history().list());
    for (qint64 id : selected)
        if (const int row = list_->rowOf(id); row >= 0)
            listView_->selectionModel()->select(
                list_->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // Called directly because a selection model cleared by a reset emits no signal; without this
    // the buttons could keep the state of the old selection.
    selectionChanged();
}

// The ids come back in ascending order, whatever the order of clicking: choosing 7 and then 4
// gives {4, 7}. compareSelected() relies on this to pass the lower id as the earlier survey.
QList<qint64> SurveyHistoryPanel::selectedIds() const {
    QList<qint64> ids;
    for (const QModelIndex& index : listView_->selectionModel()->selectedRows())
        ids << list_->survey(index.row()).id;
    std::sort(ids.begin(), ids.end());
    return ids;
}

// Comparing takes one or two surveys and removing exactly one. Saving depends on the rows of the
// last comparison, not on the selection.
void SurveyHistoryPanel::selectionChanged() {
    const qsizetype count = selectedIds().size();
    compare_->setEnabled(count == 1 || count == 2);
    remove_->setEnabled(count == 1);
    save_->setEnabled(differences_->rowCount() > 0);
}

// Also reached by a double click, which the disabled button does not stop, so the number of ids is
// checked again here. With only 7 selected and 5 before it in the history, the call is compare(5,
// 7).
void SurveyHistoryPanel::compareSelected() {
    const QList<qint64> ids = selectedIds();
    if (ids.size() == 2) return compare(ids[0], ids[1]);
    if (ids.size() != 1) return;
    if (const std::optional<qint64> before = station_.history().previousOf(ids[0]))
        compare(*before, ids[0]);
    else
        station_.prompts().showMessage(
            QStringLiteral("Нет обзора раньше №%1: выберите два обзора").arg(ids[0]));
}

void SurveyHistoryPanel::compare(qint64 before, qint64 after) {
    std::optional<SurveyComparison> c =
        station_.history().compare(before, after, station_.settings().SurveyLqThreshold);
    // Without a result the former comparison stays as it was, in the table and in shown_ alike.
    if (!c) return;
    shown_ = {before, after};
    const QString title = QStringLiteral("№%1 (%2) → №%3 (%4)")
                              .arg(before)
                              .arg(SurveyTimeText(c->before))
                              .arg(after)
                              .arg(SurveyTimeText(c->after));
    result_->setText(title + QStringLiteral(": ") +
                     DifferenceLines(c->differences).first().toLower());
    differences_->setDifferences(c->differences);
    // Must follow setDifferences(), because the save button's state comes from the new row count.
    selectionChanged();
    Q_EMIT comparisonReady(ComparisonInput(c->beforeInput, c->afterInput), c->differences, title);
}

void SurveyHistoryPanel::removeSelected() {
    const QList<qint64> ids = selectedIds();
    if (ids.size() != 1) return;
    // The summary is held by value, so its id can still be used once the survey has been removed.
    const std::optional<SurveySummary> s = station_.history().summary(ids[0]);
    if (!s || !station_.prompts().askYesNo(QStringLiteral("Вопрос"),
                                           QStringLiteral("Удалить обзор №%1 от %2 из истории?")
                                               .arg(s->id)
                                               .arg(SurveyTimeText(*s))))
        return;
    if (!station_.history().remove(s->id)) {
        station_.prompts().showMessage(QStringLiteral("Не удалось удалить обзор №%1").arg(s->id));
        return;
    }
    // If either side of the comparison on show is gone, the result is cleared. Zeroing shown_
    // keeps a later threshold change from asking for the removed survey. A comparison of two other
    // surveys stays on show.
    if (shown_.first == s->id || shown_.second == s->id) {
        shown_ = {0, 0};
        differences_->setDifferences({});
        result_->setText(QStringLiteral("Обзор №%1 удален").arg(s->id));
    }
    selectionChanged();
}

// Writes the rows in the order of the source model, not in the order the table is sorted. An empty
// path ends the method without a message, and a failed write shows the writer's error text.
void SurveyHistoryPanel::saveDifferences() {
    const QString path = station_.prompts().saveFileName(QStringLiteral("CSV (*.csv)"));
    QString error;
    if (!path.isEmpty() && !WriteDifferencesCsv(path, differences_->differences(), &error))
        station_.prompts().showMessage(error);
}
