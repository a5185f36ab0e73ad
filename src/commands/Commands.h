#pragma once

#include "commands/CommandCatalogue.h"

class Station;

// The router configuration of the dialog "Конфигурация": each block is sent when given.
struct RouterConfig {
    std::optional<InterfaceParams> rs; // block 0x02
    std::optional<QString> pan;        // block 0x03, 4 hexadecimal digits
    std::optional<QString> mask;       // block 0x04, 8 hexadecimal digits
};

// The command builders. Each builds its frame from the catalogue, logs it, sends it to the
// coordinator and clears the answer flag its row names; none waits. Each returns whether a
// frame was sent: failed input checks log their line and send nothing.
class Commands {
public:
    explicit Commands(Station& station) : station_(station) {}

    bool NetStart(bool autoStart);
    bool NetInfoReq();
    bool InfoTableRec();
    bool InfoTableDel();
    bool ApplyConfig();
    bool ReadRSConfig();
    // The interface block from the configuration tab's fields.
    bool RSConfig();
    bool Device_Func_Status();
    // 14: the network identifier from ePanID; 15: the channel mask from eChList.
    bool DevConfig(int cmd);
    bool DeviceCommands(int num);
    bool Net_Leave(const QString& sn);
    bool Device_State(const QString& sn);
    bool Device_Search(const QString& mac_ieee);
    bool BridgeMode(bool BridgeModeON, const QString& sn, const QString& sn2);
    bool CoordRestart(const QString& cSN, bool cKey);
    bool DeviceIndControl_read();
    bool DeviceIndControl_on();
    bool DeviceIndControl_off();
    bool DeviceAlias_read();
    bool DeviceAlias_write(const QString& sn);
    bool DeviceIntControl_read(const QString& SN);
    bool DeviceIntControl_on(const QString& SN);
    bool DeviceIntControl_off(const QString& SN);
    // The router configuration command to SelectedSN with the given blocks.
    bool Device_Config(const RouterConfig& config);

private:
    // Takes the current request number and advances the counter.
    quint8 takeRequestNumber();
    bool send(CommandId id, const CommandInput& input = {},
              std::optional<quint8> requestNumber = std::nullopt);
    // A numbered command to one router; an empty serial number is refused.
    bool toRouter(CommandId id, const QString& sn);
    bool conversionFailed(const QString& error);

    Station& station_;
};
