#pragma once

#include <QtGlobal>

// BIFF8 record types and limits, shared by the workbook reader and writer.
namespace biff {
enum RecordType : quint16 {
    rtFormula = 0x0006,
    rtEOF = 0x000A,
    rtFont = 0x0031,
    rtContinue = 0x003C,
    rtWindow1 = 0x003D,
    rtCodePage = 0x0042,
    rtBoundSheet = 0x0085,
    rtMulRk = 0x00BD,
    rtRString = 0x00D6,
    rtXF = 0x00E0,
    rtSST = 0x00FC,
    rtLabelSST = 0x00FD,
    rtDimensions = 0x0200,
    rtNumber = 0x0203,
    rtLabel = 0x0204,
    rtBoolErr = 0x0205,
    rtString = 0x0207,
    rtIndex = 0x020B,
    rtWindow2 = 0x023E,
    rtRk = 0x027E,
    rtStyle = 0x0293,
    rtBOF = 0x0809,
};
inline constexpr quint16 kBiff8 = 0x0600;
inline constexpr quint16 kGlobals = 0x0005;
inline constexpr quint16 kWorksheet = 0x0010;
// The largest sheet an .xls workbook holds.
inline constexpr int kMaxRows = 65536;
inline constexpr int kMaxColumns = 256;
} // namespace biff
