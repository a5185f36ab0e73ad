#include "commands/gui/ConfigUnit.h"
#include "devices/gui/ColorUnit.h"
#include "firmware/gui/BootloaderUnit.h"
#include "shell/Station.h"
#include "shell/gui/DialogPrompts.h"
#include "shell/gui/MainUnit.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("rf-daemon"));
    QApplication::setApplicationDisplayName(QString());

    DialogPrompts prompts;
    Station station(prompts);
    station.FormCreate(QCoreApplication::applicationDirPath());

    TfrmMain frmMain(station);
    prompts.setParent(&frmMain);
    TForm1 Form1(&frmMain);
    TColorForm ColorForm(&frmMain);
    TFormBootloader FormBootloader(&frmMain);

    frmMain.show();
    return app.exec();
}
