/*
 * Describes the inbound messages as data: each row ties a type byte and a decoder state to a body
 * layout, the place where decoding resumes and the functions that act on the body. The index at
 * the end makes rows reachable by type byte or by state without a search, and both lookups return
 * null when nothing matches. Rows with a custom handler leave both effects null, since that
 * handler does the work itself. A new message kind therefore needs a row here, with a layout that
 * covers every byte its effect reads.
 */
#include "inbound/MessageCatalogue.h"

#include "inbound/AddressTableAnswer.h"
#include "inbound/ConfigAnswers.h"
#include "inbound/LocalParameters.h"
#include "inbound/NeighbourhoodAnswer.h"
#include "inbound/NetworkEvents.h"
#include "inbound/RouterData.h"

#include <array>

namespace {
using S = TState;
using F = StationFields;
// `size` is the whole body in bytes, whatever L says.
constexpr BodyLayout fixed(int size) {
    return {BodyLayout::Fixed, size};
}
// The size of 0 is only a filler, as L gives the length.
constexpr BodyLayout fromL() {
    return {BodyLayout::FromL, 0};
}
// The count byte is part of the body: counted(2) with a count of 3 means 1 + 3 * 2 = 7 bytes.
constexpr BodyLayout counted(int recordSize) {
    return {BodyLayout::Counted, recordSize};
}
// The arguments are in the reverse order of the struct's fields. byL(0, 5) means an empty body
// when L is 0 and 5 bytes otherwise; byL(9, 10) means 9 bytes when L is 9 and 10 otherwise.
constexpr BodyLayout byL(int whenL, int otherSize) {
    return {BodyLayout::ByL, otherSize, whenL};
}
constexpr auto Past = Position::Past;
constexpr auto On = Position::On;

// An Effect has no parameter for the row, so the row is fixed at compile time and each number gets
// a function of its own. It must match the row's place in the parameter table, counted from 1.
template <int Row> constexpr Effect parameterRow = ApplyLocalParameterRow<Row>;

// Every inbound message kind. Kinds with two layouts let L choose the layout, and the check byte
// follows its last field; a custom handler runs the checks itself and returns where decoding
// goes on.
const std::array<MessageKind, 36> kKinds{{
    {0xC2, S::cDATA_REC, fromL(), Past, nullptr, nullptr, {}, DecodeRouterData},
    {0xC1, S::cDATA_SEND_CONFIRM, fixed(11), On, nullptr, ApplyDataSendConfirm},
    {0xCB, S::cNET_START_CONFIRM, fixed(1), Past, nullptr, ApplyNetStartConfirm},
    {0x4B, S::cSTATE_ERROR, fixed(1), Past, NoteStateErrorCode, ApplyStateError},
    {0x4D, S::cDEVICE_START, fixed(1), Past, nullptr, ApplyDeviceStart},
    {0xC3, S::cNEW_DEVICE, fixed(29), On, nullptr, ApplyNewDevice},
    {0xC4, S::cDEVICE_CONFIG_CONFIRM, fixed(11), On, nullptr, ApplyDeviceConfigConfirm},
    {0x41, S::cAPPLY_CONFIG_ANS, fixed(1), Past, nullptr, ApplyApplyConfig},
    {0x48, S::cDEVICE_LOGICAL_TYPE_ANS, fixed(1), Past, nullptr, parameterRow<1>, {&F::ans}},
    {0x49, S::cDEVICE_IEEE_ADDRESS_ANS, fixed(8), Past, nullptr, parameterRow<2>, {&F::ans}},
    {0x4A, S::cDEVICE_SN_ANS, fixed(9), Past, nullptr, parameterRow<3>, {&F::ans}},
    {0x4F, S::cDEVICE_FIRMWARE_ANS, fixed(4), Past, nullptr, parameterRow<4>, {&F::ans}},
    {0x50, S::cDEVICE_ID_ANS, fixed(7), Past, nullptr, parameterRow<5>, {&F::ans}},
    {0x51, S::cDEVICE_FREQ_CHANNEL_ANS, fixed(1), Past, nullptr, parameterRow<6>, {&F::ans}},
    {0x52, S::cDEVICE_O_NETWORK_ADDRESS_ANS, fixed(2), Past, nullptr, parameterRow<7>, {&F::ans}},
    {0x53, S::cDEVICE_P_NETWORK_ADDRESS_ANS, fixed(2), Past, nullptr, parameterRow<8>, {&F::ans}},
    {0x54, S::cDEVICE_E_PAN_ID_ANS, fixed(8), Past, nullptr, parameterRow<9>, {&F::ans}},
    {0x55, S::cDEVICE_P_MAC_ADDRESS_ANS, fixed(8), Past, nullptr, parameterRow<10>, {&F::ans}},
    {0x56, S::cDEVICE_NETWORK_STATUS_ANS, fixed(1), Past, nullptr, parameterRow<11>, {&F::ans}},
    {0x57, S::cDEVICE_N_NUMBER_ANS, fixed(1), Past, nullptr, parameterRow<12>, {&F::ans}},
    {0x58, S::cDEVICE_B_LIST_ANS, counted(2), Past, nullptr, parameterRow<13>, {&F::ans}},
    {0x42,
     S::cRS_CONFIG_ANS,
     byL(0, 5),
     Past,
     NoteRSConfig,
     ApplyRSConfig,
     {&F::ans, &F::ans_RS_CONFIG}},
    {0x43, S::cPAN_ID_ANS, byL(0, 2), Past, NotePanID, ApplyPanID, {&F::ans}},
    {0x44, S::cCHANNEL_LIST_ANS, byL(0, 4), Past, NoteChannelList, ApplyChannelList, {&F::ans}},
    {0xC5,
     S::cINFO_TABLE_ANS,
     fromL(),
     Past,
     nullptr,
     nullptr,
     {&F::ans_INFO_TABLE},
     DecodeInfoTable},
    {0xCA, S::cNET_LEAVE_CONFIRM, fixed(11), On, nullptr, ApplyNetLeaveConfirm},
    {0xCC, S::cBRIDGE_MODE_CONFIRM, fixed(1), Past, nullptr, ApplyBridgeModeConfirm, {&F::ans}},
    {0xC6, S::cDEVICE_SEARCH_CONFIRM, fixed(2), On, nullptr, ApplyDeviceSearchConfirm},
    {0xC8, S::cDEVICE_STATE_CONFIRM, fixed(11), On, NoteDeviceState, ApplyDeviceStateConfirm},
    {0xC9, S::cNET_INFO_ANS, fromL(), Past, nullptr, nullptr, {&F::NetInfoReceived}, DecodeNetInfo},
    {0xCD, S::cCOORD_RESTART_CONFIRM, fixed(1), On, nullptr, ApplyCoordRestartConfirm},
    {0x59,
     S::cDEVICE_FUNC_STATUS_ANS,
     counted(2),
     On,
     NoteFuncStatus,
     ApplyFuncStatus,
     {&F::ans_DEVICE_FUNC_STATUS}},
    {0x5A,
     S::cDEVICE_IND_CONTROL_ANS,
     byL(0, 1),
     On,
     NoteIndControl,
     ApplyIndControl,
     {&F::ans_DEVICE_IND_CONTROL}},
    {0x5B, S::cDEVICE_ALIAS_ANS, fromL(), On, NoteAlias, ApplyAlias, {&F::ans_DEVICE_ALIAS}},
    {0x5C, S::cBOOTLOADER_MODE_ANS, byL(1, 0), Past, nullptr, nullptr, {}, DecodeBootloaderMode},
    {0x5D,
     S::cDEVICE_INT_CONTROL_ANS,
     byL(9, 10),
     On,
     NoteIntControl,
     ApplyIntControl,
     {&F::ans_DEVICE_INT_CONTROL}},
}};

// Kinds indexed by type byte and by decoder state, built once from the table above.
struct Index {
    // The braces set every entry to null, which is how a byte without a kind is recognised later.
    std::array<const MessageKind*, 256> byType{};
    std::array<const MessageKind*, kTStateCount> byState{};
    Index() {
        // The entries point into kKinds, which lives as long as the program, so they stay valid.
        // Types and states must each be unique: with a duplicate, the later row would replace the
        // earlier one in the index.
        for (const MessageKind& kind : kKinds) {
            byType[kind.type] = &kind;
            // Written without a bounds check, so each state in the table must be below
            // kTStateCount.
            byState[size_t(kind.state)] = &kind;
        }
    }
};

// Built on the first call and then shared; C++ makes the initialisation of a local static run once
// even with several threads.
const Index& index() {
    static const Index built;
    return built;
}
} // namespace

// A quint8 cannot exceed 255, so the 256 entries cover every argument.
const MessageKind* FindKindByType(quint8 type) {
    return index().byType[type];
}

// Unlike a type byte, a state can lie outside the array, so it is compared with the size first.
// Null means either that or a state without a message kind.
const MessageKind* FindKindByState(TState state) {
    const auto i = size_t(state);
    return i < index().byState.size() ? index().byState[i] : nullptr;
}
