#pragma once

#include <QString>

class QMainWindow;

// The main window's position, size, maximised state and toolbar layout in a small XML file,
// under the section "TfrmMain".
bool SaveWindowState(const QMainWindow& window, const QString& path);
// Restores what the file holds; a missing or unreadable file leaves the window as it is.
bool RestoreWindowState(QMainWindow& window, const QString& path);
