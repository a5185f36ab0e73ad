#pragma once

class QProgressBar;

// A run's progress on a bar: done of total; while the total is unknown, Qt's busy animation
// as long as the run goes on and an empty bar once it is over.
void ShowRunProgress(QProgressBar* bar, int done, int total, bool running);
