/*
 * Applies network-related messages to the station: each function gets the context it may change
 * and the message as const, so the body must have been taken before the call. Nothing is returned,
 * so a result can be passed on only through the context.
 */
#pragma once

class Message;
struct DecoderContext;

// Network events and the confirmations of commands aimed at routers.
void ApplyDataSendConfirm(DecoderContext& ctx, const Message& msg);
void ApplyNetStartConfirm(DecoderContext& ctx, const Message& msg);
void NoteStateErrorCode(DecoderContext& ctx, const Message& msg);
void ApplyStateError(DecoderContext& ctx, const Message& msg);
void ApplyDeviceStart(DecoderContext& ctx, const Message& msg);
void ApplyNewDevice(DecoderContext& ctx, const Message& msg);
void ApplyDeviceConfigConfirm(DecoderContext& ctx, const Message& msg);
void ApplyNetLeaveConfirm(DecoderContext& ctx, const Message& msg);
void ApplyBridgeModeConfirm(DecoderContext& ctx, const Message& msg);
void ApplyDeviceSearchConfirm(DecoderContext& ctx, const Message& msg);
void NoteDeviceState(DecoderContext& ctx, const Message& msg);
void ApplyDeviceStateConfirm(DecoderContext& ctx, const Message& msg);
void ApplyCoordRestartConfirm(DecoderContext& ctx, const Message& msg);
