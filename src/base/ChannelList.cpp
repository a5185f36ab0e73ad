/*
 * Builds the channel list and converts its check marks to and from a bit mask. The position in the
 * list decides the bit, not the item's channel field, so the items must stay in channel order.
 */
#include "base/ChannelList.h"

std::vector<ChannelItem> DefaultChannelList() {
    std::vector<ChannelItem> items;
    for (int i = 0; i < kChannelCount; ++i)
        items.push_back({kFirstChannel + i, ChannelFrequencyMHz(kFirstChannel + i), true});
    return items;
}

quint32 ChannelMask(const std::vector<ChannelItem>& items) {
    quint32 mask = 0;
    for (size_t k = 0; k < items.size() && k < size_t(kChannelCount); ++k)
        if (items[k].checked) mask |= quint32(1) << (kFirstChannel + int(k));
    return mask;
}

void CheckChannels(std::vector<ChannelItem>& items, quint32 mask) {
    for (size_t k = 0; k < items.size() && k < size_t(kChannelCount); ++k)
        items[k].checked = (mask >> (kFirstChannel + int(k))) & 1U;
}

QString ChannelMaskText(quint32 mask) {
    // Channel 11 alone is 1 << 11, giving 00000800; all sixteen give 07FFF800.
    return QStringLiteral("%1").arg(mask, 8, 16, QLatin1Char('0')).toUpper();
}
