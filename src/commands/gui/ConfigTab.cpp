/*
 * Builds the configuration page and keeps it in step with the station's models. User edits go from
 * the widgets to the LocalConfig setters, and its changed signal comes back with a control name,
 * which showControl uses to find the widget and refresh it. Read and write buttons start a
 * ConfigOperations method, whose results return through the same models. Object names thus serve
 * as lookup keys, and renaming a widget cuts it off from its updates. The right-hand column shows
 * the parameter list and the process states.
 */
#include "commands/gui/ConfigTab.h"

#include "commands/ConfigOperations.h"
#include "commands/gui/ChannelCheckCombo.h"
#include "inbound/gui/GridView.h"
#include "shell/Station.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QSplitter>
#include <QVBoxLayout>

namespace {
// Returns the pointer with its own type, so that a widget can be created, named and stored in one
// expression.
template <typename T> T* named(T* widget, const char* name) {
    widget->setObjectName(QLatin1String(name));
    return widget;
}

QComboBox* comboOf(std::span<const CodedItem> items, const char* name) {
    auto* combo = named(new QComboBox, name);
    // Items are added in list order, so a combo index is also the index into the coded list. The
    // setters and getters of LocalConfig exchange that index.
    for (const CodedItem& item : items)
        combo->addItem(QString::fromUtf8(item.text));
    return combo;
}

QLineEdit* hexEdit(const char* name, const char* pattern) {
    auto* edit = named(new QLineEdit, name);
    // The validator must match the whole text but lets a partly typed value stand as intermediate,
    // so the settings may hold text shorter than the pattern.
    edit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QLatin1String(pattern)), edit));
    edit->setFont(QFont(QStringLiteral("monospace")));
    return edit;
}

// The radio buttons of a radio group box; the choice may also be "none". Buttons carry their
// item index as id.
QButtonGroup* radioGroup(QWidget* box, std::span<const CodedItem> items, const char* name) {
    // The group is not a widget and draws nothing; the box owns it, while the layout places the
    // buttons.
    auto* group = new QButtonGroup(box);
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    for (size_t i = 0; i < items.size(); ++i) {
        auto* button = new QRadioButton(QString::fromUtf8(items[i].text));
        // The item index is appended to the name, giving "rgDevIND0", "rgDevIND1" and so on, so
        // the buttons do not clash with the group box that bears the plain name.
        button->setObjectName(QLatin1String(name) + QString::number(i));
        // The explicit id makes idClicked deliver the item index; ids assigned by Qt would be
        // negative.
        group->addButton(button, int(i));
        layout->addWidget(button);
    }
    layout->addStretch();
    return group;
}

// A column that scrolls when the window is lower than the column is long.
QScrollArea* scrolled(QWidget* column) {
    auto* area = new QScrollArea;
    area->setWidget(column);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // With the horizontal bar switched off, the area has to be wide enough for the column and a
    // vertical bar beside it, or the right edge would be cut off.
    area->setMinimumWidth(column->minimumSizeHint().width() +
                          area->verticalScrollBar()->sizeHint().width());
    return area;
}

void select(QButtonGroup* group, int index) {
    // An index without a button, such as -1, means that nothing is chosen and leads to the
    // clearing below.
    if (QAbstractButton* button = group->button(index)) {
        button->setChecked(true);
        return;
    }
    // An exclusive group does not let its checked button be unchecked, so exclusiveness is lifted
    // while the buttons are cleared and restored afterwards.
    group->setExclusive(false);
    for (QAbstractButton* button : group->buttons())
        button->setChecked(false);
    group->setExclusive(true);
}
} // namespace

ConfigTab::ConfigTab(Station& station, QWidget* parent) : QWidget(parent), station_(station) {
    setObjectName(QStringLiteral("tsConfig"));
    auto* split = new QSplitter(Qt::Horizontal);
    split->addWidget(scrolled(buildSettings()));
    split->addWidget(scrolled(buildParameters()));
    split->setStretchFactor(1, 1);
    split->setChildrenCollapsible(false);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    // Adding the splitter makes both columns descendants of this tab. The first calls of
    // showControl and showProcesses must come later, because findChild searches descendants.
    layout->addWidget(split);

    // Fills the controls once by hand, since changed reports later changes and not the values
    // present at the start.
    for (const char* control :
         {"cbRate_RS", "cbData_RS", "cbParity_RS", "cbStop_RS", "cbTout_RS", "ePanID", "eChList",
          "eChaList", "rgDevIND", "eDevAlias", "rgRS485"})
        showControl(QLatin1String(control));
    connect(&station_.models().config, &LocalConfig::changed, this, &ConfigTab::showControl);
    showProcesses();
    // The slot ignores which cells changed and rewrites the label of each process row.
    connect(&station_.models().processes, &QAbstractItemModel::dataChanged, this,
            &ConfigTab::showProcesses);
}

void ConfigTab::run(Operation operation) {
    // The operations object lives for one call; whatever has to last is kept in the station.
    ConfigOperations operations(station_);
    (operations.*operation)();
}

QWidget* ConfigTab::button(const QString& text, const char* name, Operation operation) {
    auto* push = named(new QPushButton(text), name);
    // The method pointer is copied into the lambda, so one slot serves all buttons made here.
    connect(push, &QPushButton::clicked, this, [this, operation] { run(operation); });
    return push;
}

// Puts the editors on the left, where they take the spare width, and the read and write buttons in
// a column on the right. The box takes over the editors widget, which is why callers create it
// without a parent.
QGroupBox* ConfigTab::settingGroup(const QString& title, QWidget* editors, const char* readName,
                                   Operation read, const char* writeName, Operation write) {
    auto* box = new QGroupBox(title);
    auto* row = new QHBoxLayout(box);
    row->addWidget(editors, 1);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(button(QStringLiteral("Прочитать"), readName, read));
    buttons->addWidget(button(QStringLiteral("Записать"), writeName, write));
    buttons->addStretch();
    row->addLayout(buttons);
    return box;
}

void ConfigTab::readSelectedParameter() {
    // Without a current cell the first row is read. Parameters are numbered from 1 and rows from
    // 0, so row 0 asks for parameter 1.
    const int row = values_->currentIndex().isValid() ? values_->currentIndex().row() : 0;
    ConfigOperations(station_).ReadParameter(row + 1);
}

QWidget* ConfigTab::buildSettings() {
    using Ops = ConfigOperations;
    LocalConfig& cfg = station_.models().config;
    auto* panel = named(new QWidget, "ConfigPanel");
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);

    auto* alias = hexEdit("eDevAlias", "0x( [0-9A-Fa-f]{2}){8}");
    // textEdited fires for typing but not for setText, so a refresh from showControl does not come
    // back as an edit.
    connect(alias, &QLineEdit::textEdited, &cfg, &LocalConfig::setAlias);
    column->addWidget(settingGroup(QStringLiteral("Имя узла "), alias, "bReadAlias",
                                   &Ops::ReadAlias, "bWriteAlias", &Ops::WriteAlias));

    auto* rsFields = new QWidget;
    auto* rsForm = new QFormLayout(rsFields);
    rsForm->setContentsMargins(0, 0, 0, 0);
    auto* rate = comboOf(LocalConfig::kRates, "cbRate_RS");
    auto* data = comboOf(LocalConfig::kDataBits, "cbData_RS");
    auto* parity = comboOf(LocalConfig::kParities, "cbParity_RS");
    auto* stop = comboOf(LocalConfig::kStopBits, "cbStop_RS");
    auto* tout = named(new QSpinBox, "cbTout_RS");
    // The range keeps the value within what the setting allows before it reaches setTimeout.
    tout->setRange(0, LocalConfig::kMaxTimeout);
    rsForm->addRow(QStringLiteral("RATE:"), rate);
    rsForm->addRow(QStringLiteral("DATA:"), data);
    rsForm->addRow(QStringLiteral("PARITY:"), parity);
    rsForm->addRow(QStringLiteral("STOP:"), stop);
    rsForm->addRow(QStringLiteral("TOUT:"), tout);
    // activated is emitted for the user's choice and not for setCurrentIndex, which keeps the four
    // combos from echoing a refresh.
    connect(rate, &QComboBox::activated, &cfg, &LocalConfig::setRate);
    connect(data, &QComboBox::activated, &cfg, &LocalConfig::setDataBits);
    connect(parity, &QComboBox::activated, &cfg, &LocalConfig::setParity);
    connect(stop, &QComboBox::activated, &cfg, &LocalConfig::setStopBits);
    // valueChanged also fires when the program sets the value, so showControl has to block the
    // signals of this box.
    connect(tout, &QSpinBox::valueChanged, &cfg, &LocalConfig::setTimeout);
    column->addWidget(settingGroup(QStringLiteral("Настройки локального интерфейса"), rsFields,
                                   "bReadRS", &Ops::ReadInterface, "bWriteRS",
                                   &Ops::WriteInterface));

    auto* pan = hexEdit("ePanID", "[0-9A-Fa-f]{4}");
    connect(pan, &QLineEdit::textEdited, &cfg, &LocalConfig::setPanID);
    column->addWidget(settingGroup(QStringLiteral("Идентификатор сети"), pan, "bReadPanID",
                                   &Ops::ReadPanID, "bWritePanID", &Ops::WritePanID));

    auto* channelFields = new QWidget;
    auto* channelForm = new QFormLayout(channelFields);
    channelForm->setContentsMargins(0, 0, 0, 0);
    auto* channels = named(new ChannelCheckCombo, "eChaList");
    // The mask is a label, so the user can select and copy it but changes it through the ticks
    // above.
    auto* mask = named(new QLabel, "eChList");
    mask->setTextInteractionFlags(Qt::TextSelectableByMouse);
    mask->setFont(QFont(QStringLiteral("monospace")));
    channelForm->addRow(QStringLiteral("Каналы:"), channels);
    channelForm->addRow(QStringLiteral("Маска:"), mask);
    // The combo does not set its own ticks: the click changes the settings, and the new ticks
    // arrive through showControl and setChannels.
    connect(channels, &ChannelCheckCombo::itemToggled, &cfg, &LocalConfig::setChannelChecked);
    column->addWidget(settingGroup(QStringLiteral("Список частотных каналов, доступных для работы"),
                                   channelFields, "bReadChList", &Ops::ReadChannels, "bWriteChList",
                                   &Ops::WriteChannels));

    // The radio groups are the group boxes themselves.
    auto* indChoice = new QWidget;
    // The button group is kept in a member because the name "rgDevIND" goes to the surrounding
    // group box, and select() needs the group itself.
    devIND_ = radioGroup(indChoice, LocalConfig::kDevIND, "rgDevIND");
    connect(devIND_, &QButtonGroup::idClicked, &cfg, &LocalConfig::setDevIND);
    column->addWidget(named(settingGroup(QStringLiteral("Индикаторы "), indChoice, "bReadIND",
                                         &Ops::ReadIndicators, "bWriteIND", &Ops::WriteIndicators),
                            "rgDevIND"));

    auto* rsModeChoice = new QWidget;
    // Handled like the indicators: the box gets the control name, the member keeps the group.
    rs485_ = radioGroup(rsModeChoice, LocalConfig::kRS485, "rgRS485");
    connect(rs485_, &QButtonGroup::idClicked, &cfg, &LocalConfig::setRS485);
    column->addWidget(
        named(settingGroup(QStringLiteral("Блокирование интерфейса RS-485 "), rsModeChoice,
                           "bReadRS485", &Ops::ReadRS485, "bWriteRS485", &Ops::WriteRS485),
              "rgRS485"));

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(button(QStringLiteral("Прочитать все"), "bReadAll", &Ops::ReadAll));
    bottom->addWidget(button(QStringLiteral("Записать все"), "bWriteAll", &Ops::WriteAll));
    bottom->addWidget(button(QStringLiteral("Применить"), "bApply", &Ops::Apply));
    column->addLayout(bottom);
    column->addStretch();
    return panel;
}

QWidget* ConfigTab::buildParameters() {
    AnswerModels& models = station_.models();
    auto* panel = named(new QWidget, "PanelRead");
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);

    auto* values = new GridView("ValList");
    // The view shows the station's own list, so values that are read appear without any code here.
    values->setModel(&models.ValList);
    values->setSelectionBehavior(QAbstractItemView::SelectRows);
    values->resizeColumnToContents(KeyValueList::Key);
    // Widens the key column by 24 pixels beyond its contents. The size is measured after
    // resizeColumnToContents, so the two steps must keep their order.
    values->horizontalHeader()->resizeSection(
        KeyValueList::Key, values->horizontalHeader()->sectionSize(KeyValueList::Key) + 24);
    // No bar is needed, as the fixed height below is worked out from the row count, the header and
    // both frame edges. It is computed once, when the tab is built.
    values->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // All thirteen rows in view, below the column titles.
    values->setFixedHeight(
        values->verticalHeader()->defaultSectionSize() * models.ValList.rowCount() +
        values->horizontalHeader()->sizeHint().height() + 2 * values->frameWidth());
    // Gives the read button a row to work on before the user has clicked in the list.
    values->setCurrentIndex(models.ValList.index(0, KeyValueList::Key));
    values_ = values;
    column->addWidget(values);
    auto* valueButtons = new QHBoxLayout;
    auto* readOne = named(new QPushButton(QStringLiteral("Прочитать")), "bReadParam");
    // Not made with button(), because the number of the selected row has to be passed along and
    // run() calls operations without arguments.
    connect(readOne, &QPushButton::clicked, this, &ConfigTab::readSelectedParameter);
    valueButtons->addWidget(readOne);
    valueButtons->addWidget(button(QStringLiteral("Прочитать все"), "bReadAllParams",
                                   &ConfigOperations::ReadAllParameters));
    valueButtons->addStretch();
    column->addLayout(valueButtons);

    auto* processBox = new QGroupBox(QStringLiteral("Процессы"));
    auto* grid = named(new QFrame, "cxVerticalGrid1");
    grid->setFrameShape(QFrame::StyledPanel);
    auto* rows = new QFormLayout(grid);
    rows->setLabelAlignment(Qt::AlignLeft);
    rows->setHorizontalSpacing(24);
    // One label per process row, created once; showProcesses later changes texts and adds no rows.
    for (int r = 0; r < models.processes.rowCount(); ++r) {
        const QString name =
            models.processes.data(models.processes.index(r, 0), KeyValueList::NameRole).toString();
        auto* value = new QLabel;
        // The name from the model is the key by which showProcesses finds this label again.
        value->setObjectName(name);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        rows->addRow(models.processes.key(r), value);
    }
    auto* processLayout = new QVBoxLayout(processBox);
    processLayout->addWidget(grid);
    auto* statusRow = new QHBoxLayout;
    statusRow->addWidget(button(QStringLiteral("Текущее состоятние"), "bFuncStatus",
                                &ConfigOperations::ReadProcesses));
    statusRow->addStretch();
    processLayout->addLayout(statusRow);
    column->addWidget(processBox);
    column->addStretch();
    return panel;
}

void ConfigTab::showProcesses() {
    const KeyValueList& processes = station_.models().processes;
    for (int r = 0; r < processes.rowCount(); ++r) {
        const QString name =
            processes.data(processes.index(r, 0), KeyValueList::NameRole).toString();
        // A row without a label of its name is passed over.
        if (auto* label = findChild<QLabel*>(name)) label->setText(processes.value(r));
    }
}

// Refreshes one control, picking the value by widget type and then by name. Its argument is the
// name sent by LocalConfig::changed or taken from the list in the constructor; a name that fits no
// branch has no effect.
void ConfigTab::showControl(const QString& control) {
    const LocalConfig& cfg = station_.models().config;
    // Must be tested before QComboBox: the channel list derives from it and would otherwise be
    // treated as a plain combo.
    if (auto* combo = findChild<ChannelCheckCombo*>(control)) {
        combo->setChannels(cfg.eChaList());
    } else if (auto* box = findChild<QComboBox*>(control)) {
        // Names other than the first three fall through to the stop bits, so a new combo needs a
        // case of its own here.
        const int index = control == u"cbRate_RS"     ? cfg.cbRate_RS()
                          : control == u"cbData_RS"   ? cfg.cbData_RS()
                          : control == u"cbParity_RS" ? cfg.cbParity_RS()
                                                      : cfg.cbStop_RS();
        const QSignalBlocker quiet(box);
        box->setCurrentIndex(index);
    } else if (auto* spin = findChild<QSpinBox*>(control)) {
        // Without the blocker, setValue would emit valueChanged and send the value back into
        // setTimeout.
        const QSignalBlocker quiet(spin);
        spin->setValue(cfg.cbTout_RS());
    } else if (auto* edit = findChild<QLineEdit*>(control)) {
        // Equal text is left alone because setText moves the cursor to the end. While the user
        // types in the middle of the field, the settings echo the same text back and the cursor
        // would jump.
        if (edit->text() != (control == u"ePanID" ? cfg.ePanID() : cfg.eDevAlias()))
            edit->setText(control == u"ePanID" ? cfg.ePanID() : cfg.eDevAlias());
    } else if (auto* label = findChild<QLabel*>(control)) {
        label->setText(cfg.eChList());
    } else if (control == u"rgDevIND") {
        // The group box bearing this name is none of the types tried above, so the radio groups
        // are recognised by name and set through their members. Checking a button in code does not
        // emit idClicked, so nothing is echoed.
        select(devIND_, cfg.rgDevIND());
    } else if (control == u"rgRS485") {
        select(rs485_, cfg.rgRS485());
    }
}
