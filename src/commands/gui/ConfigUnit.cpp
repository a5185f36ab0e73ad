/*
 * Lays out a dialog of three blocks, each switched by its own check box, and sends the ticked ones
 * as one RouterConfig through Commands. The channel ticks live in channels_: a toggle goes from
 * the combo into that list, back to the combo and then to the label, whose text is what the
 * sending reads. When a frame has gone out, the row focused in the main window's device table gets
 * a marker. The dialog then closes whatever the result, keeping its fields for the next opening.
 */
#include "commands/gui/ConfigUnit.h"

#include "commands/Commands.h"
#include "commands/gui/ChannelCheckCombo.h"
#include "devices/gui/DeviceGridView.h"
#include "inbound/LocalConfig.h"
#include "shell/Station.h"
#include "shell/gui/MenuHelpers.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {
// The marker of a configuration sent to the row's router, and the bridge-mode marker it spares.
constexpr int kConfigSentMarker = 0x20;

// Returns the pointer it was given, with its own type, so that a widget is created, named and
// assigned in one expression.
template <typename T> T* named(T* widget, const char* name) {
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// The initial choice is made by text, so it must match an item exactly; otherwise the combo stays
// on its first item.
QComboBox* comboOf(std::span<const CodedItem> items, const char* name, const char* current) {
    auto* combo = named(new QComboBox, name);
    for (const CodedItem& item : items)
        combo->addItem(QString::fromUtf8(item.text));
    combo->setCurrentText(QLatin1String(current));
    return combo;
}
} // namespace

TForm1::TForm1(Station& station, QWidget* parent)
    : QDialog(parent), station_(station), channels_(DefaultChannelList()) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Конфигурация"));
    setModal(false);

    cbRS_ = named(new QCheckBox(QStringLiteral("Настройки локального интерфейса")), "cbRS");
    rsGroup_ = new QWidget;
    auto* rsForm = new QFormLayout(rsGroup_);
    cbRate_ = comboOf(LocalConfig::kRates, "cbRate", "9600");
    cbData_ = comboOf(LocalConfig::kDataBits, "cbData", "8");
    cbParity_ = comboOf(LocalConfig::kParities, "cbParity", "none");
    cbStop_ = comboOf(LocalConfig::kStopBits, "cbStop", "1");
    cbTout_ = named(new QSpinBox, "cbTout");
    cbTout_->setRange(0, LocalConfig::kMaxTimeout);
    cbTout_->setValue(10);
    rsForm->addRow(QStringLiteral("Скорость ком-порта:"), cbRate_);
    rsForm->addRow(QStringLiteral("DATA:"), cbData_);
    rsForm->addRow(QStringLiteral("PARITY:"), cbParity_);
    rsForm->addRow(QStringLiteral("STOP:"), cbStop_);
    rsForm->addRow(QStringLiteral("TOUT:"), cbTout_);

    cbChList_ =
        named(new QCheckBox(QStringLiteral("Список частотных каналов, доступных для работы")),
              "cbChList");
    cbChaList_ = named(new ChannelCheckCombo, "cbChaList");
    cbChaList_->setChannels(channels_);
    LChList_ = named(new QLabel, "LChList");
    LChList_->setFont(QFont(QStringLiteral("monospace")));
    // An index outside channels_ changes no tick, but the combo and the label are still refreshed
    // from the list.
    connect(cbChaList_, &ChannelCheckCombo::itemToggled, this, [this](int item, bool checked) {
        if (item >= 0 && size_t(item) < channels_.size()) channels_[size_t(item)].checked = checked;
        cbChaList_->setChannels(channels_); // the combo leaves its ticks to its owner
        CountChList();
    });
    CountChList(); // the label holds what a write would send from the start

    cbPAN_ = named(new QCheckBox(QStringLiteral("Идентификатор сети")), "cbPAN");
    cPAN_ = named(new QLineEdit(QStringLiteral("1B50")), "cPAN");
    // Rejects a character that is not a hex digit, and a fifth digit, while the user types; both
    // letter cases pass.
    cPAN_->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[0-9A-Fa-f]{4}")), cPAN_));
    cPAN_->setFont(QFont(QStringLiteral("monospace")));

    auto* send = named(new QPushButton(QStringLiteral("Передать конфигурацию")), "bDeviceConfig");
    connect(send, &QPushButton::clicked, this, &TForm1::bDeviceConfigClick);

    // Each box enables its editors.
    for (auto [box, editors] : {std::pair<QCheckBox*, QList<QWidget*>>{cbRS_, {rsGroup_}},
                                {cbChList_, {cbChaList_, LChList_}},
                                {cbPAN_, {cPAN_}}}) {
        // Ticked before the handler is connected, which is enough because the editors start out
        // enabled.
        box->setChecked(true);
        // The list is captured by value because the handler outlives the loop variable.
        connect(box, &QCheckBox::toggled, this, [editors](bool on) {
            for (QWidget* w : editors)
                w->setEnabled(on);
        });
    }

    // The widgets in this row get the dialog as their parent once the row joins the main layout
    // below.
    auto* channelRow = new QHBoxLayout;
    channelRow->addWidget(cbChaList_, 1);
    channelRow->addWidget(LChList_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(cbRS_);
    layout->addWidget(rsGroup_);
    layout->addWidget(cbChList_);
    layout->addLayout(channelRow);
    layout->addWidget(cbPAN_);
    layout->addWidget(cPAN_);
    layout->addSpacing(8);
    layout->addWidget(send);
    // Holds the dialog at the size its layout asks for, so the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

// The size is settled first because the centred position depends on it.
void TForm1::showDialog() {
    adjustSize();
    ShowCentred(this);
}

// Device_Config reads the mask back from the label, so this has to run after each change to
// channels_.
quint32 TForm1::CountChList() {
    const quint32 mask = ChannelMask(channels_);
    LChList_->setText(ChannelMaskText(mask));
    return mask;
}

// A block whose box is not ticked leaves its part of the config as RouterConfig starts it. With
// only cbPAN ticked, just pan is filled in.
bool TForm1::Device_Config() {
    RouterConfig config;
    if (cbRS_->isChecked())
        config.rs =
            InterfaceParams{cbRate_->currentText(), cbData_->currentText(),
                            cbParity_->currentText(), cbStop_->currentText(), cbTout_->value()};
    if (cbPAN_->isChecked()) config.pan = cPAN_->text();
    if (cbChList_->isChecked()) config.mask = LChList_->text();
    return Commands(station_).Device_Config(config);
}

// Without a sent frame the row keeps its marker, but the dialog closes all the same.
void TForm1::bDeviceConfigClick() {
    if (Device_Config()) markFocusedRow();
    close();
}

void TForm1::markFocusedRow() {
    // Only while the main window shows its first page, the device table.
    QWidget* main = parentWidget();
    auto* pages = main ? main->findChild<QTabWidget*>(QStringLiteral("PageControl")) : nullptr;
    auto* grid = main ? main->findChild<DeviceGridView*>(QStringLiteral("cxView")) : nullptr;
    // A dialog without a parent leaves both pointers null and ends here too, so the marking is
    // simply skipped.
    if (!pages || !grid || pages->currentIndex() != 0) return;
    const int row = grid->currentTableRow();
    DeviceTable& table = station_.table();
    // A row holds a single marker, so writing the new one over kBridgeModeOn would lose the bridge
    // state.
    if (row < 0 || row >= table.rowCount() || table.RowMarker(row) == kBridgeModeOn) return;
    table.SetRowMarker(row, kConfigSentMarker);
}
