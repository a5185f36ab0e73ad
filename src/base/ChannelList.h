#pragma once

#include <QString>
#include <vector>

// One item of the frequency channel list: channel 11 to 26 and its centre frequency.
struct ChannelItem {
    int channel = 0;
    int frequencyMHz = 0;
    bool checked = true;
};

inline constexpr int kFirstChannel = 11;
inline constexpr int kChannelCount = 16;

// Centre frequency of an IEEE 802.15.4 channel of the 2.4 GHz band.
inline constexpr int ChannelFrequencyMHz(int channel) {
    return 2405 + 5 * (channel - kFirstChannel);
}

// Channels 11 to 26 in order, 2405 + 5 * (channel - 11) MHz, all checked.
std::vector<ChannelItem> DefaultChannelList();

// The channel mask: bit 11 + k is set when item k is checked.
quint32 ChannelMask(const std::vector<ChannelItem>& items);
// Checks item k when bit 11 + k of the mask is set, unchecks it otherwise.
void CheckChannels(std::vector<ChannelItem>& items, quint32 mask);
// The mask as 8 upper-case hexadecimal digits.
QString ChannelMaskText(quint32 mask);
