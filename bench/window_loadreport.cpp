// The window after loading a table with faulty rows, with the load report over it, drawn to
// DIR/loadreport.png at 1366x768 for a look:
//   window_loadreport DIR
#include "WindowTool.h"

#include "shell/Station.h"
#include "shell/TableFileActions.h"
#include "shell/gui/MainUnit.h"
#include "tablefiles/LoadReport.h"
#include "tablefiles/gui/LoadReportDialog.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>
#include <cstdio>

namespace {
// An installer's sheet: a MAC short of a digit pair, a serial number typed twice, a second
// coordinator, an address with blanks, a serial number too long.
const char kSheet[] =
    "\xEF\xBB\xBF"
    "Серийный номер;MAC-адрес;Адрес;Имя;Тип счетчика\r\n"
    "C00000001;0x 00 12 4B 00 01 02 03 01;0;0x 00 00 00 00 00 00 00 01;Координатор\r\n"
    "100000002;0x 00 12 4B 00 01 02 03 02;2;0x 00 00 00 00 00 00 00 02;ОРНИК-совместимый\r\n"
    "100000003;0x 00 12 4B 00 01 02 03;3;0x 00 00 00 00 00 00 00 03;ОРНИК-совместимый\r\n"
    "100000002;0x 00 12 4B 00 01 02 03 04; 4 ;0x 00 00 00 00 00 00 00 04;ТАВЕР 1хх/3хх\r\n"
    "100000005;0x 00 12 4B 00 01 02 03 05;5;0x 00 00 00 00 00 00 00 05;Координатор\r\n"
    "1000000066;0x 00 12 4B 00 01 02 03 06;6;0x 00 00 00 00 00 06;ЗЕЛАН-совместимый\r\n"
    "100000007;0x 00 12 4B 00 01 02 03 07;7;0x 00 00 00 00 00 00 00 07;ОРНИК-совместимый\r\n";
} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const WindowToolArgs args(app.arguments(), "window_loadreport");
    if (!args.ok) return 2;
    const QDir& out = args.out;
    QTemporaryDir dir;
    const QString sheet = dir.filePath(QStringLiteral("Объект 12.csv"));
    QFile file(sheet);
    if (!file.open(QIODevice::WriteOnly) || file.write(kSheet) < 0) return 1;
    file.close();

    ScriptedPrompts prompts;
    std::vector<LoadReport> reports;
    prompts.reports = &reports;
    prompts.openFile = sheet;
    Station station(prompts);
    TfrmMain window(station);
    window.resize(1366, 768);
    window.show();
    LoadTableFromFile(station);
    if (reports.size() != 1) return 1;
    LoadReportDialog dialog(reports.front(), &window);
    dialog.show();
    ProcessEventsUntil([] { return false; }, 300);

    QPixmap shot = window.grab();
    const QPixmap over = dialog.grab();
    QPainter painter(&shot);
    painter.drawPixmap((shot.width() - over.width()) / 2, (shot.height() - over.height()) / 2,
                       over);
    painter.end();
    const QString path = out.filePath(QStringLiteral("loadreport.png"));
    shot.save(path);
    std::printf("%s\n", qPrintable(path));
    return 0;
}
