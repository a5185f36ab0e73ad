#pragma once

class QCoreApplication;

// Qt's own Russian texts, so the standard dialogs speak the program's language ("Да", "Нет",
// "Открыть", "Отмена"). Returns whether they were found.
bool InstallQtTranslations(QCoreApplication& app);
