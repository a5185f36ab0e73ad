#pragma once

#include <QString>
#include <vector>

// The images of the hidden indicator column `tcIndicator`: those of the popup-menu entries of
// the same kind, and one of its own.
enum class IndicatorImage {
    None,
    BridgeOn,
    BridgeOff,
    Configuration,
    Neighbourhood,
    Exclusion,
    Search,
    Own
};

// One item of the indicator column's image list: the value selects the image and the text.
struct IndicatorItem {
    int value;
    IndicatorImage image;
    QString description;
};

// Every item in list order; the value 6 has a second item with an image of its own.
const std::vector<IndicatorItem>& IndicatorItems();
// The first item with this value; an empty item (no image, no text) for values not listed.
IndicatorItem IndicatorItemOf(int value);

// What the indicator becomes when its cell is changed through its editor.
inline constexpr int kIndicatorEdited = 6;
