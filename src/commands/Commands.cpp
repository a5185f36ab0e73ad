/*
 * Turns requests into frames for the coordinator. A public method checks its input, fills a
 * CommandInput and passes it with a catalogue id to send, which builds the body, logs the frame,
 * resets the answer flags and hands the frame to the station. Nothing here waits: the returned
 * bool tells the caller whether there is an answer to wait for. Some commands also carry a request
 * number, drawn from a counter in the station's fields, so the sequence goes on across separate
 * Commands objects.
 */
#include "commands/Commands.h"

#include "shell/Station.h"

namespace {
const QString kNoSN = QStringLiteral("Не задан серийный номер");

CommandInput withSN(const QString& sn, const QString& sn2 = {}) {
    CommandInput in;
    in.sn = sn;
    in.sn2 = sn2;
    return in;
}

CommandInput withText(const QString& text) {
    CommandInput in;
    in.text = text;
    return in;
}
} // namespace

// Returns the value held before the step, so the byte put in the frame is the old devconfHandle
// and the field already holds the next one.
quint8 Commands::takeRequestNumber() {
    quint8& handle = station_.fields().devconfHandle;
    const quint8 taken = handle;
    handle = NextRollingByte(handle);
    return taken;
}

// Returns false in every case, so that a caller can end with it directly and report that nothing
// was sent.
bool Commands::conversionFailed(const QString& error) {
    // Nothing leaves; the user learns which text did not convert.
    station_.LogPrint(u' ' + error);
    station_.prompts().showMessage(error);
    return false;
}

// The request number comes from the caller; the row's numbered flag is not consulted here, so a
// method that uses a numbered row has to pass one.
bool Commands::send(CommandId id, const CommandInput& input, std::optional<quint8> requestNumber) {
    const CommandDef& def = Command(id);
    QString error;
    const std::optional<QByteArray> body = def.body(input, &error);
    if (!body) return conversionFailed(error);
    QByteArray bytes;
    // The number goes in front of the body: number 7 with a body of bytes A and B gives 07 A B.
    if (requestNumber) bytes.append(char(*requestNumber));
    bytes.append(*body);
    const MsgData frame = CommandFrame(def, bytes);
    const QString line = CommandLogLine(def, frame, input.text);
    if (def.log == LogStyle::Plain)
        station_.log().LogPlain(line);
    else
        station_.LogPrint(line);
    // A rejection or answer left over from an earlier command must not end this one's wait.
    StationFields& f = station_.fields();
    f.CommandRejected = false;
    if (def.clears) f.*def.clears = false;
    // The flags are reset before the frame leaves, so an answer handled during the send itself is
    // not wiped out afterwards.
    station_.SendToCoordinator(frame);
    return true;
}

bool Commands::NetStart(bool autoStart) {
    return send(autoStart ? CommandId::NetStart_auto : CommandId::NetStart_once);
}

bool Commands::NetInfoReq() {
    return send(CommandId::NetInfoReq);
}

// The shown table and the collected lines are both emptied before the request, so the old rows are
// gone even if no answer follows.
bool Commands::InfoTableRec() {
    station_.models().infoTable.clear();
    station_.fields().AddressTableLines.clear();
    return send(CommandId::InfoTableRec);
}

// The table is emptied at the time of sending, not when the deletion is confirmed.
bool Commands::InfoTableDel() {
    station_.models().infoTable.clear();
    return send(CommandId::InfoTableDel);
}

bool Commands::ApplyConfig() {
    return send(CommandId::ApplyConfig);
}

bool Commands::ReadRSConfig() {
    return send(CommandId::ReadRSConfig);
}

bool Commands::RSConfig() {
    const LocalConfig& cfg = station_.models().config;
    CommandInput in;
    // The first four fields are selections that ItemText looks up in their tables; the timeout is
    // passed on as it is.
    in.rs = {ItemText(LocalConfig::kRates, cfg.cbRate_RS()),
             ItemText(LocalConfig::kDataBits, cfg.cbData_RS()),
             ItemText(LocalConfig::kParities, cfg.cbParity_RS()),
             ItemText(LocalConfig::kStopBits, cfg.cbStop_RS()), cfg.cbTout_RS()};
    return send(CommandId::RSConfig, in);
}

bool Commands::Device_Func_Status() {
    CommandInput in;
    in.bytes = station_.settings().FuncStatusPattern;
    return send(CommandId::Device_Func_Status, in);
}

bool Commands::DevConfig(int cmd) {
    const LocalConfig& cfg = station_.models().config;
    if (cmd == 14) return send(CommandId::DevConfig_14, withText(cfg.ePanID()));
    if (cmd == 15) return send(CommandId::DevConfig_15, withText(cfg.eChList()));
    return false;
}

bool Commands::DeviceCommands(int num) {
    const std::optional<CommandId> id = DeviceCommandsId(num);
    // A number outside 1 to 15 has no id, and the method returns false without logging.
    return id && send(*id);
}

bool Commands::toRouter(CommandId id, const QString& sn) {
    const quint8 number = takeRequestNumber(); // taken even when the command is refused
    if (sn.isEmpty()) {
        station_.LogPrint(u' ' + kNoSN);
        return false;
    }
    return send(id, withSN(sn), number);
}

bool Commands::Net_Leave(const QString& sn) {
    return toRouter(CommandId::Net_Leave, sn);
}

bool Commands::Device_State(const QString& sn) {
    return toRouter(CommandId::Device_State, sn);
}

// The number is taken before the checks, so a refused address uses one up too. Results go to the
// lMAC label: a refusal puts its reason there, and an accepted address replaces the previous text
// before the search is sent.
bool Commands::Device_Search(const QString& mac_ieee) {
    const quint8 number = takeRequestNumber();
    Indicators& labels = station_.indicators();
    if (mac_ieee.isEmpty()) {
        labels.setText(QStringLiteral("lMAC"), QStringLiteral("Не задан MAC-адрес"));
        return false;
    }
    // Only the minimum length is checked: 15 characters are refused, while 16 or more go on to the
    // body builder, which can still report a conversion error.
    if (mac_ieee.size() < 16) {
        labels.setText(QStringLiteral("lMAC"), QStringLiteral("MAC-адрес задан не полностью"));
        return false;
    }
    labels.setText(QStringLiteral("lMAC"), UndefinedText());
    return send(CommandId::Device_Search, withText(mac_ieee), number);
}

bool Commands::BridgeMode(bool BridgeModeON, const QString& sn, const QString& sn2) {
    // Switching off needs only the coordinator's number; sn is ignored and left empty in the
    // input.
    if (!BridgeModeON) {
        if (sn2.isEmpty()) {
            station_.LogPrint(u' ' + kNoSN);
            return false;
        }
        return send(CommandId::BridgeMode_off, withSN({}, sn2));
    }
    // Both numbers are tested before returning, so one log line names everything that is absent.
    if (sn.isEmpty() || sn2.isEmpty()) {
        QString message;
        if (sn.isEmpty()) message += kNoSN;
        if (sn2.isEmpty()) message += QStringLiteral(" Не задан серийный номер координатора");
        station_.LogPrint(u' ' + message);
        return false;
    }
    if (sn == sn2) {
        station_.LogPrint(
            QStringLiteral(" Совпадают серийные номера. Невозможно включить режим моста."));
        return false;
    }
    return send(CommandId::BridgeMode_on, withSN(sn, sn2));
}

bool Commands::CoordRestart(const QString& cSN, bool cKey) {
    if (cSN.isEmpty()) {
        station_.LogPrint(QStringLiteral(" нет серийного номера координатора"));
        station_.prompts().showMessage(QStringLiteral("нет серийного номера координатора"));
        return false;
    }
    // A true cKey selects the keep row, a false one the clear row.
    return send(cKey ? CommandId::CoordRestart_keep : CommandId::CoordRestart_clear, withSN(cSN));
}

bool Commands::DeviceIndControl_read() {
    return send(CommandId::DeviceIndControl_read);
}

bool Commands::DeviceIndControl_on() {
    return send(CommandId::DeviceIndControl_on);
}

bool Commands::DeviceIndControl_off() {
    return send(CommandId::DeviceIndControl_off);
}

bool Commands::DeviceAlias_read() {
    return send(CommandId::DeviceAlias_read);
}

// The argument travels as text, not as a serial number: ConfigOperations::aliasWrite passes the
// modem name here.
bool Commands::DeviceAlias_write(const QString& sn) {
    return send(CommandId::DeviceAlias_write, withText(sn));
}

bool Commands::DeviceIntControl_read(const QString& SN) {
    return send(CommandId::DeviceIntControl_read, withSN(SN));
}

// An empty serial number is not refused here; ConfigOperations checks the coordinator's number
// before it calls these three methods.
bool Commands::DeviceIntControl_on(const QString& SN) {
    return send(CommandId::DeviceIntControl_on, withSN(SN));
}

bool Commands::DeviceIntControl_off(const QString& SN) {
    return send(CommandId::DeviceIntControl_off, withSN(SN));
}

// Joins the given blocks into one body for the selected router. The request number is used up even
// when there is no target, a text does not convert or no block was given.
bool Commands::Device_Config(const RouterConfig& config) {
    const quint8 number = takeRequestNumber();
    const QString target = station_.fields().SelectedSN;
    Indicators& labels = station_.indicators();
    if (target.isEmpty()) {
        station_.log().LogPlain(kNoSN);
        labels.setText(QStringLiteral("lDevConfConfirm"), kNoSN);
        return false;
    }
    labels.setText(QStringLiteral("lDevConfConfirm"), UndefinedText());
    // Blocks in fixed order, each a type byte, a length byte and its data.
    CommandInput in = withSN(target);
    QString error;
    // Appends one block and reports whether there was data for it. The length byte counts the data
    // alone, so two data bytes under type 0x03 become 03 02 and then those two bytes. One byte
    // holds the length, which limits a block to 255 data bytes.
    const auto block = [&](quint8 type, const std::optional<QByteArray>& data) {
        if (!data) return false;
        in.bytes.append(char(type));
        in.bytes.append(char(data->size()));
        in.bytes.append(*data);
        return true;
    };
    bool converted = true;
    if (config.rs) block(0x02, InterfaceBlock(*config.rs));
    if (config.pan) converted = converted && block(0x03, PanIdBytes(*config.pan, &error));
    // The test of converted comes first, so a network identifier that failed stops the mask from
    // being converted and error keeps the first failure's text.
    if (config.mask) converted = converted && block(0x04, ChannelMaskBytes(*config.mask, &error));
    if (!converted) return conversionFailed(error);
    // With no block given there is nothing to configure, and no frame is sent.
    if (in.bytes.isEmpty()) return false;
    return send(CommandId::Device_Config, in, number);
}
