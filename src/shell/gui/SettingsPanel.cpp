/*
 * Builds the settings form and binds each control directly to a field of the caller's Settings, so
 * there is no apply or cancel step. The small factory functions create a control, load it from the
 * field and only then connect the handler that writes back. The constructor arranges the controls
 * in group boxes and keeps pointers to those that are later locked. updateEnabled() greys them out
 * by link state, while linkKindChanged tells listeners that the user picked the other kind of
 * link. The Settings object must outlive the panel, because the handlers hold references into it.
 */
#include "shell/gui/SettingsPanel.h"

#include "base/Settings.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSerialPortInfo>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {
// The returned spin box has no parent; adding it to a form hands it over to the group box. A
// caller passes 0 as the lowest value when 0 is to mean that the port is off.
QSpinBox* portSpin(const char* name, int& value, int lowest = 1) {
    auto* spin = new QSpinBox;
    spin->setObjectName(QLatin1String(name));
    spin->setRange(lowest, 65535);
    spin->setValue(value);
    // Connected after setValue(), so loading the control does not write to the setting. From then
    // on each change is stored at once, including the intermediate values while digits are typed:
    // entering 8080 passes through 8, 80 and 808.
    QObject::connect(spin, &QSpinBox::valueChanged, spin, [&value](int v) { value = v; });
    return spin;
}

// Stores the text of the item, not its index. Items can be reordered freely, but rewording one
// changes what is kept in the settings and which saved value it matches.
QComboBox* choice(const char* name, const QStringList& items, QString& value,
                  bool editable = false) {
    auto* combo = new QComboBox;
    combo->setObjectName(QLatin1String(name));
    combo->setEditable(editable);
    combo->addItems(items);
    combo->setCurrentText(value);
    // The connection comes last because addItems() makes the first item current; connected
    // earlier, it would overwrite the saved value before setCurrentText() could select it.
    QObject::connect(combo, &QComboBox::currentTextChanged, combo,
                     [&value](const QString& text) { value = text; });
    return combo;
}

// A line edit whose text goes to the setting unchecked and untrimmed at every keystroke. The
// placeholder shows only while the text is empty, so callers use it to tell what an empty setting
// means.
QLineEdit* textEdit(const char* name, QString& value, const QString& placeholder,
                    const QString& tip) {
    auto* edit = new QLineEdit(value);
    edit->setObjectName(QLatin1String(name));
    edit->setPlaceholderText(placeholder);
    edit->setToolTip(tip);
    // Measured in the edit's own font, so an address about as long as the sample is visible
    // without scrolling whatever the font size.
    edit->setMinimumWidth(
        edit->fontMetrics().horizontalAdvance(QStringLiteral("mqtts://broker.example.net:8883")));
    QObject::connect(edit, &QLineEdit::textChanged, edit,
                     [&value](const QString& text) { value = text; });
    return edit;
}

// Device paths found now come first, then the plain numbers 1 to 99. The list is taken once, when
// the panel is built; a port plugged in later is missing from it but can still be typed.
QStringList serialPortChoices() {
    QStringList ports;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        ports << info.systemLocation();
    for (int n = 1; n <= 99; ++n)
        ports << QString::number(n);
    return ports;
}
} // namespace

// Everything starts enabled; the owner has to call updateEnabled() to bring the controls in line
// with the link state.
SettingsPanel::SettingsPanel(Settings& settings, QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("SettingsPanel"));
    setFrameShape(QFrame::StyledPanel);
    // Two columns, so the popup fits a 768-pixel-high screen under its button.
    auto* columns = new QHBoxLayout(this);
    auto* layout = new QVBoxLayout;
    columns->addLayout(layout);

    auto* server = new QGroupBox(QStringLiteral("Настройки TCP-сервера"));
    auto* serverForm = new QFormLayout(server);
    serverForm->addRow(QStringLiteral("  TCP-порт подключения"),
                       portSpin("dBCTCP", settings.dBCTCP));
    auto* modbusPort = portSpin("ModbusTcpPort", settings.ModbusTcpPort, 0);
    // Qt shows the special text in place of the minimum, here 0, so the user reads "выключен"
    // while the setting holds 0.
    modbusPort->setSpecialValueText(QStringLiteral("выключен"));
    serverForm->addRow(QStringLiteral("  Порт шлюза Modbus TCP"), modbusPort);
    auto* netStart = new QCheckBox(QStringLiteral("  Формирование сети при запуске"));
    netStart->setObjectName(QStringLiteral("cbNetStart"));
    netStart->setChecked(settings.cbNetStart);
    connect(netStart, &QCheckBox::toggled, this,
            [&settings](bool on) { settings.cbNetStart = on; });
    serverForm->addRow(netStart);
    // Read when the link starts, so they can change only while it is stopped.
    auto* timeout = new QSpinBox;
    timeout->setObjectName(QStringLiteral("eReplyTimeout"));
    timeout->setRange(1, kMaxReplyTimeout);
    timeout->setValue(settings.eReplyTimeout);
    // The suffix is display only; the handler still receives the bare number of seconds.
    timeout->setSuffix(QStringLiteral(" с"));
    connect(timeout, &QSpinBox::valueChanged, this,
            [&settings](int v) { settings.eReplyTimeout = v; });
    serverForm->addRow(QStringLiteral("  Ожидание ответа модема"), timeout);
    auto* onePerModem = new QCheckBox(QStringLiteral("  Один запрос к модему за раз"));
    onePerModem->setObjectName(QStringLiteral("cbOnePerModem"));
    onePerModem->setToolTip(QStringLiteral(
        "Следующий запрос уходит модему только после ответа на предыдущий или по истечении "
        "ожидания: для счетчиков на одной линии RS-485"));
    onePerModem->setChecked(settings.cbOnePerModem);
    connect(onePerModem, &QCheckBox::toggled, this,
            [&settings](bool on) { settings.cbOnePerModem = on; });
    serverForm->addRow(onePerModem);
    auto* metricsPort = portSpin("WebPort", settings.WebPort, 0);
    // As with the Modbus port, the lowest value 0 is shown as a word and stored as 0.
    metricsPort->setSpecialValueText(QStringLiteral("выкл."));
    metricsPort->setToolTip(QStringLiteral("Порт HTTP веб-интерфейса, API и /metrics (Prometheus); 0 - выключено"));
    serverForm->addRow(QStringLiteral("  Порт веб-интерфейса"), metricsPort);
    auto* polling = new QCheckBox(QStringLiteral("  Опрос счетчиков по картам регистров"));
    polling->setObjectName(QStringLiteral("cbPolling"));
    polling->setToolTip(QStringLiteral(
        "Программа сама читает счетчики, у типа которых есть карта регистров; это добавляет "
        "трафик в радиосети"));
    polling->setChecked(settings.Polling);
    connect(polling, &QCheckBox::toggled, this, [&settings](bool on) { settings.Polling = on; });
    serverForm->addRow(polling);
    auto* pollInFlight = new QSpinBox;
    pollInFlight->setObjectName(QStringLiteral("ePollInFlight"));
    // The lower bound of 1 means polling cannot be stopped from here by allowing no requests; the
    // check box above does that.
    pollInFlight->setRange(1, 1000);
    pollInFlight->setValue(settings.PollInFlight);
    pollInFlight->setToolTip(
        QStringLiteral("Запросов опроса в сети одновременно, не больше: остальное - клиентам"));
    connect(pollInFlight, &QSpinBox::valueChanged, this,
            [&settings](int v) { settings.PollInFlight = v; });
    serverForm->addRow(QStringLiteral("  Запросов опроса одновременно"), pollInFlight);
    // Exactly as many entries as the array has slots: updateEnabled() dereferences each one, so a
    // slot left out here would be null and crash there. The server's own port and the network
    // forming box are not in the list and stay editable while the link runs.
    replyOptions_ = {timeout, onePerModem, modbusPort, metricsPort, polling, pollInFlight};
    layout->addWidget(server);

    auto* kind = new QGroupBox(QStringLiteral("Режим работы с координатором"));
    kind->setObjectName(QStringLiteral("rgComTCP"));
    auto* kindLayout = new QHBoxLayout(kind);
    auto* kindGroup = new QButtonGroup(kind);
    const QStringList kinds{QStringLiteral("Com"), QStringLiteral("TCP")};
    // The position in the list is both the button's id and the value kept in rgComTCP: 0 for Com,
    // 1 for TCP. Changing the order would change the meaning of saved settings.
    for (int i = 0; i < kinds.size(); ++i) {
        auto* radio = new QRadioButton(kinds[i]);
        // Done before the group's signal is connected, so building the panel does not emit
        // linkKindChanged.
        radio->setChecked(settings.rgComTCP == i);
        kindGroup->addButton(radio, i);
        kindLayout->addWidget(radio);
    }
    connect(kindGroup, &QButtonGroup::idToggled, this, [this, &settings](int id, bool on) {
        // One click toggles two buttons: going from Com to TCP reports id 0 off and id 1 on. Only
        // the button switched on counts, so the change is stored and announced once.
        if (!on) return;
        settings.rgComTCP = id;
        // Emitted after the setting is stored, so a slot that reads the settings already sees the
        // new kind.
        Q_EMIT linkKindChanged(id);
    });
    layout->addWidget(kind);
    linkKind_ = kind;

    auto* com = new QGroupBox(QStringLiteral("Ком-порт"));
    auto* comForm = new QFormLayout(com);
    // Editable, because a device path or a port server's address need not be in the list; a saved
    // value that is not listed is shown as well.
    QComboBox* port = choice("dBCComN", serialPortChoices(), settings.dBCComN, true);
    port->setToolTip(QStringLiteral("Номер 1-99, путь устройства (/dev/ttyUSB0) или адрес сервера "
                                    "портов: tcp://УЗЕЛ:ПОРТ, rfc2217://УЗЕЛ:ПОРТ"));
    comForm->addRow(QStringLiteral("Номер ком-порта"), port);
    const QStringList speeds{"1200",  "2400",  "4800",  "9600",  "14400",
                             "19200", "38400", "57600", "115200"};
    comForm->addRow(QStringLiteral("Скорость ком-порта:"),
                    choice("beComSpeed", speeds, settings.beComSpeed));
    comForm->addRow(QStringLiteral("Контроль четности:"),
                    choice("beParitybit", {"none", "even", "odd"}, settings.beParitybit));
    comForm->addRow(QStringLiteral("Количество бит данных   "),
                    choice("beData", {"8"}, settings.beData));
    comForm->addRow(QStringLiteral("Количество стоповых бит"),
                    choice("beStopB", {"1", "2"}, settings.beStopB));
    layout->addWidget(com);
    serial_ = com;

    auto* coordinator =
        new QGroupBox(QStringLiteral("Настройки TCP-соединения для работы с координатором"));
    auto* coordinatorForm = new QFormLayout(coordinator);
    coordinatorForm->addRow(QStringLiteral("TCP-порт подключения"),
                            portSpin("dTCP2", settings.dTCP2));
    layout->addWidget(coordinator);
    coordinatorPort_ = coordinator;

    // Read when the link starts, like the ports above.
    auto* mqtt = new QGroupBox(QStringLiteral("Публикация в MQTT"));
    mqtt->setObjectName(QStringLiteral("gbMqtt"));
    auto* mqttForm = new QFormLayout(mqtt);
    mqttForm->addRow(QStringLiteral("Брокер"),
                     textEdit("MqttUrl", settings.MqttUrl,
                              QStringLiteral("выключено; mqtt://узел:1883 или mqtts://узел:8883"),
                              QStringLiteral("Адрес брокера без имени пользователя и пароля")));
    mqttForm->addRow(QStringLiteral("Площадка"),
                     textEdit("MqttSite", settings.MqttSite, QStringLiteral("имя компьютера"),
                              QStringLiteral("Имя площадки в темах и сообщениях")));
    mqttForm->addRow(
        QStringLiteral("Префикс тем"),
        textEdit("MqttPrefix", settings.MqttPrefix, QStringLiteral("rfdaemon/<площадка>"), {}));
    mqttForm->addRow(QStringLiteral("Файл учетных данных"),
                     textEdit("MqttCredentialsFile", settings.MqttCredentialsFile,
                              QStringLiteral("нет"),
                              QStringLiteral("Первая строка - имя пользователя, вторая - пароль")));
    mqttForm->addRow(QStringLiteral("Сертификат CA"),
                     textEdit("MqttCaFile", settings.MqttCaFile,
                              QStringLiteral("системное хранилище"),
                              QStringLiteral("Для mqtts://: файл PEM с сертификатом центра")));
    auto* side = new QVBoxLayout;
    side->addWidget(mqtt);
    // The stretch takes the spare height of the second column, which keeps the MQTT box at the top
    // instead of spreading its rows.
    side->addStretch();
    columns->addLayout(side);
    mqtt_ = mqtt;
}

// Call it whenever the link starts or stops or its kind changes. With started true and comLink
// false, the link kind, the reply options and the MQTT box are locked, the serial box is grey and
// the secondary port is open.
void SettingsPanel::updateEnabled(bool started, bool comLink) {
    linkKind_->setEnabled(!started);
    for (QWidget* option : replyOptions_)
        option->setEnabled(!started);
    mqtt_->setEnabled(!started);
    // These two depend on the link kind alone, not on started, so exactly one of them is enabled
    // at a time, even while the link runs.
    serial_->setEnabled(comLink);
    coordinatorPort_->setEnabled(!comLink);
}
