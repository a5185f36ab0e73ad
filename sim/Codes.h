#pragma once

#include <QtGlobal>

// Codes the simulated modems put into their answers.
namespace sim::codes {
// State error (0x4B).
inline constexpr quint8 kErrStructure = 0x00;
inline constexpr quint8 kErrBadSerial = 0x10;
inline constexpr quint8 kErrUnknownCommand = 0x40;
inline constexpr quint8 kErrCannotRun = 0x41;

// Device start reasons (0x4D).
inline constexpr quint8 kReasonRemoteReset = 0x01;
inline constexpr quint8 kReasonFirmwareUpdate = 0x82;

// Results of the router confirmations (0xC1, 0xC4, 0xC6, 0xC8, 0xCA).
inline constexpr quint8 kSyncOk = 0x01;
inline constexpr quint8 kAsyncOk = 0x02;
inline constexpr quint8 kSyncFail = 0x04;
inline constexpr quint8 kAsyncFail = 0x08;
inline constexpr quint8 kConfigUndefined = 0x81; // 0xC4
inline constexpr quint8 kSearchRunning = 0x20;   // 0xC6
inline constexpr quint8 kCollectRunning = 0x21;  // 0xC8
inline constexpr quint8 kExcludeRunning = 0x22;  // 0xCA
inline constexpr quint8 kNotInTable = 0x80;      // 0xC4, 0xC8, 0xCA
inline constexpr quint8 kDataNotInTable = 0x88;  // 0xC1

// Network start (0xCB).
inline constexpr quint8 kFormedOnce = 0x01;
inline constexpr quint8 kFormingOnce = 0x04;
inline constexpr quint8 kFormedAuto = 0x08;
inline constexpr quint8 kFormingAuto = 0x10;

// Bridge mode (0xCC).
inline constexpr quint8 kBridgeOn = 0x01;
inline constexpr quint8 kBridgeOff = 0x02;
inline constexpr quint8 kBridgeCannot = 0x04;
inline constexpr quint8 kBridgeNotInTable = 0x80;

// Network status (0x16 / 0x56).
inline constexpr quint8 kStatusIdle = 0x00;
inline constexpr quint8 kStatusForming = 0x08;
inline constexpr quint8 kStatusFormed = 0x09;
} // namespace sim::codes
