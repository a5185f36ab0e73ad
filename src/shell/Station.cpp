#include "shell/Station.h"

#include "shell/SettingsPaths.h"
#include "shell/TableFileActions.h"

Station::Station(UserPrompts& prompts, QObject* parent)
    : QObject(parent), prompts_(prompts), log_(this), link_(global_)
{
}

Station::~Station() = default;

void Station::FormCreate(const QString& programFolder)
{
    global_.ExeDir = ExeDirFor(programFolder);
    settingsDir_ = SettingsDirFor(global_.ExeDir);
    fields_.AddressTableLines.clear();
    fields_.zzz = false;
    fields_.b_start = false;
    fields_.devconfHandle = 1;
    fields_.SelectedSN.clear();
    eChaList_ = DefaultChannelList();
    LoadRememberedTable(*this);
    global_.ComLink = settings_.rgComTCP == 0;
}

void Station::AStop()
{
    if (!fields_.b_start)
        return;
    if (fields_.SurveyRunning)
        fields_.NetInfoStop = true;
    if (global_.ComLink) {
        QSerialPort& com = link_.Com();
        const QString name = com.portName();
        com.close();
        LogPrint(QStringLiteral(" Закрыт ком-порт ") + name);
    }
    fields_.b_start = false;
    Q_EMIT startedChanged(false);
}

void Station::SaveLog()
{
    const QString path = prompts_.saveFileName(QStringLiteral("*.txt"));
    if (path.isEmpty())
        return;
    QString error;
    if (!log_.saveTo(path, &error))
        prompts_.showMessage(error);
}
