/*
 * Maps counts to a progress bar's range and value; a positive total wins over the running flag.
 */
#include "shell/gui/RunProgress.h"

#include <QProgressBar>

void ShowRunProgress(QProgressBar* bar, int done, int total, bool running) {
    if (total > 0) {
        bar->setRange(0, total);
        bar->setValue(done);
    } else if (running) {
        bar->setRange(0, 0);
    } else {
        bar->setRange(0, 1);
        bar->setValue(0);
    }
}
