/*
 * Builds the firmware update window and keeps it in step with the procedure object that does the
 * work. A click on a button triggers an action, and the action calls the procedure or opens the
 * file dialog. The procedure reports back by signals, which fill the log, move the progress bar
 * and switch the actions on or off. The window keeps no copy of the run's state: updateEnabled and
 * showProgress read it from the procedure each time, so they must be called after whatever may
 * change it.
 */
#include "firmware/gui/BootloaderUnit.h"

#include "shell/Station.h"
#include "shell/gui/MenuHelpers.h"
#include "shell/gui/RunProgress.h"

#include <QAction>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
constexpr int kClientWidth = 523;
constexpr int kClientHeight = 245;
} // namespace

TFormBootloader::TFormBootloader(Station& station, QWidget* parent)
    : QWidget(parent, Qt::Tool), station_(station), procedure_(station) {
    setObjectName(QStringLiteral("FormBootloader"));
    setWindowTitle(QStringLiteral("Обновление ПО"));
    resize(kClientWidth, kClientHeight);

    auto* top = new QWidget(this);
    auto* topRow = new QHBoxLayout(top);
    topRow->setContentsMargins(6, 6, 6, 0);
    topRow->addWidget(new QLabel(QStringLiteral("Файл:"), top));
    eBootloaderFile_ = new QLineEdit(top);
    eBootloaderFile_->setObjectName(QStringLiteral("eBootloaderFile"));
    eBootloaderFile_->setReadOnly(true);
    // Focus by click only keeps the read-only field out of the Tab order, while its text can still
    // be selected and copied.
    eBootloaderFile_->setFocusPolicy(Qt::ClickFocus);
    topRow->addWidget(eBootloaderFile_, 1);
    open_ = addButton(top, "AOpen", QStringLiteral("Открыть"), false);
    connect(open_, &QAction::triggered, this, &TFormBootloader::OpenClick);

    BootLoaderLog_ = new QPlainTextEdit(this);
    BootLoaderLog_->setObjectName(QStringLiteral("BootLoaderLog"));
    BootLoaderLog_->setReadOnly(true);
    BootLoaderLog_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    BootLoaderDebugLog_ = new QPlainTextEdit(this);
    BootLoaderDebugLog_->setObjectName(QStringLiteral("BootLoaderDebugLog"));
    BootLoaderDebugLog_->setReadOnly(true);
    BootLoaderDebugLog_->hide();

    auto* bottom = new QWidget(this);
    auto* bottomRow = new QHBoxLayout(bottom);
    bottomRow->setContentsMargins(6, 0, 6, 0);
    modeOn_ =
        addButton(bottom, "BootLoaderModeON", QStringLiteral("Перевод в режим обновления ПО"));
    sendData_ =
        addButton(bottom, "BootloaderSendDataON", QStringLiteral("Безусловное обновление ПО"));
    reset_ = addButton(bottom, "CommandReset", QStringLiteral("Выход без обновления ПО"));
    // The actions call the procedure directly, so the window learns of a run only through
    // busyChanged and the other signals connected below.
    connect(modeOn_, &QAction::triggered, &procedure_, &BootloaderProcedure::BootLoaderModeON);
    connect(sendData_, &QAction::triggered, &procedure_,
            &BootloaderProcedure::BootloaderSendDataON);
    connect(reset_, &QAction::triggered, &procedure_, &BootloaderProcedure::CommandReset);

    progressText_ = new QLabel(this);
    progressText_->setObjectName(QStringLiteral("lBootloaderProgress"));
    BootloaderProgressBar_ = new QProgressBar(this);
    BootloaderProgressBar_->setObjectName(QStringLiteral("BootloaderProgressBar"));
    BootloaderProgressBar_->setFormat(QStringLiteral("%v / %m"));
    BootloaderProgressBar_->setMaximumHeight(16);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(top);
    column->addWidget(BootLoaderLog_, 1);
    column->addWidget(BootLoaderDebugLog_);
    column->addWidget(bottom);
    column->addWidget(progressText_);
    column->addWidget(BootloaderProgressBar_);
    progressText_->setContentsMargins(6, 0, 6, 0);

    // Lines reach the visible log one by one as they come, unlike the trace, which is set as a
    // whole when a run ends.
    connect(&procedure_, &BootloaderProcedure::lineAdded, BootLoaderLog_,
            &QPlainTextEdit::appendPlainText);
    connect(&procedure_, &BootloaderProcedure::logCleared, this, [this] {
        BootLoaderLog_->clear();
        BootLoaderDebugLog_->clear();
    });
    connect(&procedure_, &BootloaderProcedure::progressChanged, this,
            &TFormBootloader::showProgress);
    connect(&procedure_, &BootloaderProcedure::busyChanged, this, [this](bool busy) {
        // The trace is long during an update; the hidden memo takes it when a run ends.
        if (!busy) BootLoaderDebugLog_->setPlainText(procedure_.BootLoaderDebugLog().join(u'\n'));
        updateEnabled();
        showProgress();
    });
    // No signal has come yet, so the first state of the buttons and of the progress is read here,
    // once all the widgets they touch exist.
    updateEnabled();
    showProgress();
}

// Makes an action and a button that stands for it. The action belongs to the window and holds the
// enabled state; the button follows it. The panel must already have its layout, as the button is
// added to it at the end.
QAction* TFormBootloader::addButton(QWidget* panel, const char* name, const QString& text,
                                    bool wrapped) {
    auto* action = new QAction(text, this);
    action->setObjectName(QLatin1String(name));
    // The captions are long for the window's 523 pixels: each wraps inside its button.
    auto* button = new QPushButton(panel);
    button->setObjectName(QLatin1String("b") + QLatin1String(name));
    button->setAccessibleName(text);
    // QPushButton does not wrap its own text, so the caption is a label laid inside it; the button
    // itself has no text, hence the accessible name above.
    auto* caption = new QLabel(text, button);
    caption->setWordWrap(true);
    caption->setAlignment(Qt::AlignCenter);
    // Without this the label would take the clicks that fall on the caption, which covers most of
    // the button.
    caption->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* inside = new QHBoxLayout(button);
    inside->setContentsMargins(4, 2, 4, 2);
    inside->addWidget(caption);
    const QSize one = caption->sizeHint();
    if (wrapped) {
        // Room for two lines of text and a margin: a hint 16 pixels high gives a button at least
        // 40 high. The Ignored width lets the buttons share the row whatever the length of their
        // captions.
        button->setMinimumHeight(one.height() * 2 + 8);
        button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    } else {
        button->setFixedSize(one.width() + 24, one.height() + 12);
    }
    connect(button, &QPushButton::clicked, action, &QAction::trigger);
    // Disabling an action does not by itself disable a plain push button, so its state is copied
    // at each change; updateEnabled therefore needs to set only the actions.
    connect(action, &QAction::changed, button,
            [button, action] { button->setEnabled(action->isEnabled()); });
    panel->layout()->addWidget(button);
    return action;
}

void TFormBootloader::OpenClick() {
    procedure_.chooseFile(
        station_.prompts().openFileName(QStringLiteral("Bootloader file (*.bin)")));
    // The field shows the name the procedure holds after the choice, not what the dialog returned,
    // so the two cannot differ.
    eBootloaderFile_->setText(procedure_.eBootloaderFile());
    updateEnabled();
}

void TFormBootloader::updateEnabled() {
    // A second run while one goes would interleave its packets with the first on the one line.
    const bool idle = !procedure_.busy();
    open_->setEnabled(idle);
    modeOn_->setEnabled(idle);
    reset_->setEnabled(idle);
    // Sending also needs a chosen file; the other commands need only an idle procedure.
    sendData_->setEnabled(idle && procedure_.BootFileChosen());
}

void TFormBootloader::showProgress() {
    const BootloaderProcedure::Progress& p = procedure_.progress();
    ShowRunProgress(BootloaderProgressBar_, p.done, p.total, procedure_.busy());
    // A total of 0 means there is nothing to measure, and the text is cleared rather than left
    // from an earlier run.
    progressText_->setText(p.total > 0 ? ProgressText(p) : QString());
}

void TFormBootloader::showCentred() {
    ShowCentred(this);
}

void TFormBootloader::closeEvent(QCloseEvent* event) {
    // The procedure is told before the window goes. Accepting the event hides the window without
    // deleting it, unless Qt::WA_DeleteOnClose is set, so the procedure it holds lives on.
    procedure_.FormClose();
    event->accept();
}
