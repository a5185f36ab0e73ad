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

// Channels 11 to 26 in order, 2405 + 5 * (channel - 11) MHz, all checked.
std::vector<ChannelItem> DefaultChannelList();
