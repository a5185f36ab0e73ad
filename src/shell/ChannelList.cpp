/*
 * Builds sixteen channels in steps of 5 MHz, ending at 2480 MHz.
 */
#include "shell/ChannelList.h"

std::vector<ChannelItem> DefaultChannelList()
{
    std::vector<ChannelItem> items;
    for (int i = 0; i < kChannelCount; ++i)
        items.push_back({kFirstChannel + i, 2405 + 5 * i, true});
    return items;
}
