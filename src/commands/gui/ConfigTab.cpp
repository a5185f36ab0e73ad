#include "commands/gui/ConfigTab.h"

#include "commands/gui/ChannelCheckCombo.h"
#include "inbound/AnswerModels.h"
#include "inbound/gui/GridView.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QSplitter>
#include <QVBoxLayout>

namespace {
template <typename T> T* named(T* widget, const char* name) {
    widget->setObjectName(QLatin1String(name));
    return widget;
}

QComboBox* comboOf(std::span<const CodedItem> items, const char* name) {
    auto* combo = named(new QComboBox, name);
    for (const CodedItem& item : items)
        combo->addItem(QString::fromUtf8(item.text));
    return combo;
}

QLineEdit* hexEdit(const char* name, const char* pattern) {
    auto* edit = named(new QLineEdit, name);
    edit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QLatin1String(pattern)), edit));
    edit->setFont(QFont(QStringLiteral("monospace")));
    return edit;
}

// The radio buttons of a radio group box; the choice may also be "none". Buttons carry their
// item index as id.
QButtonGroup* radioGroup(QGroupBox* box, std::span<const CodedItem> items, const char* name) {
    auto* group = new QButtonGroup(box);
    auto* layout = new QHBoxLayout(box);
    for (size_t i = 0; i < items.size(); ++i) {
        auto* button = new QRadioButton(QString::fromUtf8(items[i].text));
        button->setObjectName(QLatin1String(name) + QString::number(i));
        group->addButton(button, int(i));
        layout->addWidget(button);
    }
    layout->addStretch();
    return group;
}

void select(QButtonGroup* group, int index) {
    if (QAbstractButton* button = group->button(index)) {
        button->setChecked(true);
        return;
    }
    group->setExclusive(false);
    for (QAbstractButton* button : group->buttons())
        button->setChecked(false);
    group->setExclusive(true);
}
} // namespace

ConfigTab::ConfigTab(AnswerModels& models, QWidget* parent) : QWidget(parent), models_(models) {
    setObjectName(QStringLiteral("tsConfig"));
    auto* split = new QSplitter(Qt::Horizontal);
    split->addWidget(buildSettings());
    split->addWidget(buildParameters());
    split->setStretchFactor(1, 1);
    split->setChildrenCollapsible(false);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addWidget(split);

    for (const char* control :
         {"cbRate_RS", "cbData_RS", "cbParity_RS", "cbStop_RS", "cbTout_RS", "ePanID", "eChList",
          "eChaList", "rgDevIND", "eDevAlias", "rgRS485"})
        showControl(QLatin1String(control));
    connect(&models_.config, &LocalConfig::changed, this, &ConfigTab::showControl);
    showProcesses();
    connect(&models_.processes, &QAbstractItemModel::dataChanged, this, &ConfigTab::showProcesses);
}

QWidget* ConfigTab::buildSettings() {
    LocalConfig& cfg = models_.config;
    auto* panel = named(new QWidget, "pConfigLeft");
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);

    auto* nameBox = new QGroupBox(QStringLiteral("Имя узла "));
    auto* alias = hexEdit("eDevAlias", "0x( [0-9A-Fa-f]{2}){8}");
    (new QVBoxLayout(nameBox))->addWidget(alias);
    connect(alias, &QLineEdit::textEdited, &cfg, &LocalConfig::setAlias);
    column->addWidget(nameBox);

    auto* rsBox = new QGroupBox(QStringLiteral("Настройки локального интерфейса"));
    auto* rsForm = new QFormLayout(rsBox);
    auto* rate = comboOf(LocalConfig::kRates, "cbRate_RS");
    auto* data = comboOf(LocalConfig::kDataBits, "cbData_RS");
    auto* parity = comboOf(LocalConfig::kParities, "cbParity_RS");
    auto* stop = comboOf(LocalConfig::kStopBits, "cbStop_RS");
    auto* tout = named(new QSpinBox, "cbTout_RS");
    tout->setRange(0, LocalConfig::kMaxTimeout);
    rsForm->addRow(QStringLiteral("RATE:"), rate);
    rsForm->addRow(QStringLiteral("DATA:"), data);
    rsForm->addRow(QStringLiteral("PARITY:"), parity);
    rsForm->addRow(QStringLiteral("STOP:"), stop);
    rsForm->addRow(QStringLiteral("TOUT:"), tout);
    connect(rate, &QComboBox::activated, &cfg, &LocalConfig::setRate);
    connect(data, &QComboBox::activated, &cfg, &LocalConfig::setDataBits);
    connect(parity, &QComboBox::activated, &cfg, &LocalConfig::setParity);
    connect(stop, &QComboBox::activated, &cfg, &LocalConfig::setStopBits);
    connect(tout, &QSpinBox::valueChanged, &cfg, &LocalConfig::setTimeout);
    column->addWidget(rsBox);

    auto* panBox = new QGroupBox(QStringLiteral("Идентификатор сети"));
    auto* pan = hexEdit("ePanID", "[0-9A-Fa-f]{4}");
    (new QVBoxLayout(panBox))->addWidget(pan);
    connect(pan, &QLineEdit::textEdited, &cfg, &LocalConfig::setPanID);
    column->addWidget(panBox);

    auto* channelBox =
        new QGroupBox(QStringLiteral("Список частотных каналов, доступных для работы"));
    auto* channelForm = new QFormLayout(channelBox);
    auto* channels = named(new ChannelCheckCombo, "eChaList");
    auto* mask = named(new QLabel, "eChList");
    mask->setTextInteractionFlags(Qt::TextSelectableByMouse);
    mask->setFont(QFont(QStringLiteral("monospace")));
    channelForm->addRow(QStringLiteral("Каналы:"), channels);
    channelForm->addRow(QStringLiteral("Маска:"), mask);
    connect(channels, &ChannelCheckCombo::itemToggled, &cfg, &LocalConfig::setChannelChecked);
    column->addWidget(channelBox);

    auto* indBox = named(new QGroupBox(QStringLiteral("Индикаторы ")), "rgDevIND");
    devIND_ = radioGroup(indBox, LocalConfig::kDevIND, "rgDevIND");
    connect(devIND_, &QButtonGroup::idClicked, &cfg, &LocalConfig::setDevIND);
    column->addWidget(indBox);

    auto* rsModeBox =
        named(new QGroupBox(QStringLiteral("Блокирование интерфейса RS-485 ")), "rgRS485");
    rs485_ = radioGroup(rsModeBox, LocalConfig::kRS485, "rgRS485");
    connect(rs485_, &QButtonGroup::idClicked, &cfg, &LocalConfig::setRS485);
    column->addWidget(rsModeBox);
    column->addStretch();
    return panel;
}

QWidget* ConfigTab::buildParameters() {
    auto* panel = named(new QWidget, "pConfigRight");
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);

    auto* values = new GridView("ValList");
    values->setModel(&models_.ValList);
    values->setSelectionBehavior(QAbstractItemView::SelectRows);
    values->resizeColumnToContents(KeyValueList::Key);
    values->horizontalHeader()->resizeSection(
        KeyValueList::Key, values->horizontalHeader()->sectionSize(KeyValueList::Key) + 24);
    values->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // All thirteen rows in view, below the column titles.
    values->setFixedHeight(
        values->verticalHeader()->defaultSectionSize() * models_.ValList.rowCount() +
        values->horizontalHeader()->sizeHint().height() + 2 * values->frameWidth());
    column->addWidget(values);

    auto* processBox = new QGroupBox(QStringLiteral("Процессы"));
    auto* grid = named(new QFrame, "cxVerticalGrid1");
    grid->setFrameShape(QFrame::StyledPanel);
    auto* rows = new QFormLayout(grid);
    rows->setLabelAlignment(Qt::AlignLeft);
    rows->setHorizontalSpacing(24);
    for (int r = 0; r < models_.processes.rowCount(); ++r) {
        const QString name =
            models_.processes.data(models_.processes.index(r, 0), KeyValueList::NameRole)
                .toString();
        auto* value = new QLabel;
        value->setObjectName(name);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        rows->addRow(models_.processes.key(r), value);
    }
    (new QVBoxLayout(processBox))->addWidget(grid);
    column->addWidget(processBox);
    column->addStretch();
    return panel;
}

void ConfigTab::showProcesses() {
    for (int r = 0; r < models_.processes.rowCount(); ++r) {
        const QString name =
            models_.processes.data(models_.processes.index(r, 0), KeyValueList::NameRole)
                .toString();
        if (auto* label = findChild<QLabel*>(name)) label->setText(models_.processes.value(r));
    }
}

void ConfigTab::showControl(const QString& control) {
    const LocalConfig& cfg = models_.config;
    if (auto* combo = findChild<ChannelCheckCombo*>(control)) {
        combo->setChannels(cfg.eChaList());
    } else if (auto* box = findChild<QComboBox*>(control)) {
        const int index = control == u"cbRate_RS"     ? cfg.cbRate_RS()
                          : control == u"cbData_RS"   ? cfg.cbData_RS()
                          : control == u"cbParity_RS" ? cfg.cbParity_RS()
                                                      : cfg.cbStop_RS();
        const QSignalBlocker quiet(box);
        box->setCurrentIndex(index);
    } else if (auto* spin = findChild<QSpinBox*>(control)) {
        const QSignalBlocker quiet(spin);
        spin->setValue(cfg.cbTout_RS());
    } else if (auto* edit = findChild<QLineEdit*>(control)) {
        if (edit->text() != (control == u"ePanID" ? cfg.ePanID() : cfg.eDevAlias()))
            edit->setText(control == u"ePanID" ? cfg.ePanID() : cfg.eDevAlias());
    } else if (auto* label = findChild<QLabel*>(control)) {
        label->setText(cfg.eChList());
    } else if (control == u"rgDevIND") {
        select(devIND_, cfg.rgDevIND());
    } else if (control == u"rgRS485") {
        select(rs485_, cfg.rgRS485());
    }
}
