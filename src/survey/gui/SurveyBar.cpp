/*
 * Lays out four buttons, a progress bar and a status label, and keeps them in step with a Survey.
 * Clicks go to the survey's own methods, and its runningChanged and progressChanged signals come
 * back to set what is enabled and shown. A timer repeats the progress display while a run lasts.
 * No copy of the run's state is kept here: the display methods ask the survey for whatever their
 * signal does not carry.
 */
#include "survey/gui/SurveyBar.h"

#include "shell/gui/RunProgress.h"
#include "survey/Survey.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

namespace {
constexpr int kClockMs = 1000; // the elapsed time moves on between reports

QPushButton* button(const char* name, const QString& caption) {
    auto* b = new QPushButton(caption);
    b->setObjectName(QLatin1String(name));
    return b;
}
} // namespace

SurveyBar::SurveyBar(Survey& survey, QWidget* parent) : QWidget(parent), survey_(survey) {
    setObjectName(QStringLiteral("SurveyBar"));
    start_ = button("bAllNetInfoReq", QStringLiteral("Собрать информацию"));
    stop_ = button("BNetInfoStop", QStringLiteral("Остановить"));
    read_ = button("bNetInfoReq", QStringLiteral("Прочитать"));
    save_ = button("bNetInfoSave", QStringLiteral("Сохранить в файл"));
    bar_ = new QProgressBar;
    bar_->setObjectName(QStringLiteral("pbSurvey"));
    bar_->setFormat(QStringLiteral("%v из %m"));
    bar_->setMinimumWidth(160);
    bar_->setMaximumWidth(260);
    line_ = new QLabel;
    line_->setObjectName(QStringLiteral("lSurveyProgress"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    for (QPushButton* b : {start_, stop_, read_, save_})
        layout->addWidget(b);
    layout->addSpacing(12);
    layout->addWidget(bar_);
    layout->addWidget(line_, 1);

    // The run is a nested loop inside the click, so the click must not wait for it to end.
    connect(start_, &QPushButton::clicked, this,
            [this] { QTimer::singleShot(0, &survey_, &Survey::bAllNetInfoReqClick); });
    connect(stop_, &QPushButton::clicked, &survey_, &Survey::BNetInfoStopClick);
    connect(read_, &QPushButton::clicked, &survey_, &Survey::bNetInfoReqClick);
    connect(save_, &QPushButton::clicked, &survey_, &Survey::bNetInfoSaveClick);
    connect(&survey_, &Survey::runningChanged, this, &SurveyBar::runningChanged);
    connect(&survey_, &Survey::progressChanged, this, &SurveyBar::showProgress);
    auto* clock = new QTimer(this);
    clock->setInterval(kClockMs);
    // The progress is read afresh at each tick, so the text can move on even when no node has
    // reported since the last one.
    connect(clock, &QTimer::timeout, this, [this] { showProgress(survey_.progress()); });
    connect(&survey_, &Survey::runningChanged, clock, [clock](bool running) {
        if (running)
            clock->start();
        else
            clock->stop();
    });
    // The signals tell only of changes, so the buttons' first state is set by hand from the
    // survey.
    runningChanged(survey_.running());
    bar_->setVisible(false);
}

// Stopping is offered only during a run, and the other three actions only outside one.
void SurveyBar::runningChanged(bool running) {
    stop_->setVisible(running);
    start_->setEnabled(!running);
    read_->setEnabled(!running);
    save_->setEnabled(!running);
    // Shown when a run begins; this method does not hide it when the run ends.
    if (running) bar_->setVisible(true);
    const SurveyProgress progress = survey_.progress();
    ShowRunProgress(bar_, progress.done, progress.total, running);
}

void SurveyBar::showProgress(const SurveyProgress& progress) {
    ShowRunProgress(bar_, progress.done, progress.total, survey_.running());
    line_->setText(SurveyProgressText(progress));
}
