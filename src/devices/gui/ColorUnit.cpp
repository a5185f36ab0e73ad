/*
 * Builds the palette window and carries marker colours between its boxes and the device table.
 * newBox files each box in boxes_ under its style, and once all are built the constructor fills
 * them from the table. From then on the boxes hold the working colours: colours() collects them,
 * and hiding or destroying the window writes them back. The loops over boxes_ dereference every
 * entry, so each marker style needs a box, either in the form rows or in a cell of the grid.
 */
#include "devices/gui/ColorUnit.h"

#include "devices/DeviceTable.h"
#include "devices/gui/ColourBox.h"

#include <QFormLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QShortcut>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {
constexpr int kNameColumnWidth = 170;
constexpr int kColourColumnWidth = 170;
constexpr int kRowHeight = 28;
} // namespace

TColorForm::TColorForm(DeviceTable& table, QWidget* parent)
    : QWidget(parent, Qt::Tool), table_(table) {
    setObjectName(QStringLiteral("ColorForm"));
    setWindowTitle(QStringLiteral("Цветовая палитра"));

    auto* boxes = new QFormLayout;
    boxes->addRow(QString::fromUtf8(kBridgeModeBox), newBox(stBridgeModeOn_01));
    boxes->addRow(QString::fromUtf8(kDataRecBox), newBox(stDataRec));

    // Five fixed rows: the name, then the colours of the command sent, the success and the
    // failure. Rows cannot be added or deleted.
    auto* grid = new QTableWidget(int(kPaletteRows.size()), 1 + int(kPaletteColumns.size()));
    grid->setObjectName(QStringLiteral("ColorTable"));
    // The first caption is empty because column 0 holds the row names; colour column c therefore
    // sits at grid column c + 1.
    QStringList captions{QString()};
    for (const char* caption : kPaletteColumns)
        captions << QString::fromUtf8(caption);
    grid->setHorizontalHeaderLabels(captions);
    grid->verticalHeader()->hide();
    grid->verticalHeader()->setDefaultSectionSize(kRowHeight);
    grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grid->setColumnWidth(0, kNameColumnWidth);
    grid->setSelectionMode(QAbstractItemView::NoSelection);
    grid->setFocusPolicy(Qt::NoFocus);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    for (int r = 0; r < int(kPaletteRows.size()); ++r) {
        const PaletteRow& row = kPaletteRows[size_t(r)];
        auto* name = new QTableWidgetItem(QString::fromUtf8(row.name));
        name->setFlags(Qt::ItemIsEnabled);
        grid->setItem(r, 0, name);
        for (int c = 0; c < int(kPaletteColumns.size()); ++c) {
            grid->setColumnWidth(c + 1, kColourColumnWidth);
            // The grid takes ownership of the box. The order of row.styles must match that of
            // kPaletteColumns, or a box would stand under the wrong caption.
            grid->setCellWidget(r, c + 1, newBox(row.styles[c]));
        }
    }
    // The scroll bars are off, so the grid must be exactly as large as its content: with three
    // colour columns 170 + 3 * 170 = 680 pixels, plus the frame on both sides.
    const int width = kNameColumnWidth + int(kPaletteColumns.size()) * kColourColumnWidth +
                      2 * grid->frameWidth();
    grid->setFixedSize(width, grid->horizontalHeader()->sizeHint().height() +
                                  int(kPaletteRows.size()) * kRowHeight + 2 * grid->frameWidth());

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(boxes);
    layout->addWidget(grid);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &QWidget::close);

    const MarkerColours& colours = table_.markerColours();
    for (size_t i = 0; i < boxes_.size(); ++i)
        boxes_[i]->setColour(colours[i]);
}

// Covers a window destroyed while still visible: by the time the base destructor hides it, this
// class's hideEvent is no longer reached. The boxes are children and still exist here, but the
// table must outlive the window.
TColorForm::~TColorForm() {
    table_.setMarkerColours(colours());
}

ColourBox* TColorForm::newBox(MarkerStyleId style) {
    auto* box = new ColourBox;
    box->setObjectName(QLatin1String(kMarkerStyles[size_t(style)].name));
    boxes_[size_t(style)] = box;
    return box;
}

MarkerColours TColorForm::colours() const {
    MarkerColours colours{};
    for (size_t i = 0; i < boxes_.size(); ++i)
        colours[i] = boxes_[i]->colour();
    return colours;
}

void TColorForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Centres the window on its owner's top-level window at each show. With the owner's centre at
    // (800, 500) and a window of 700 by 300, whose own centre is (349, 149), it moves to (451,
    // 351).
    if (QWidget* owner = parentWidget())
        move(owner->window()->frameGeometry().center() - rect().center());
}

void TColorForm::hideEvent(QHideEvent* event) {
    // However the window goes away (close button, Esc, the program ending), its colours apply.
    QWidget::hideEvent(event);
    table_.setMarkerColours(colours());
}
