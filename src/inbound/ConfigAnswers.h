#pragma once

class Message;
struct DecoderContext;

// Answers of the configuration and control commands: what each sets while its body is read
// (Note...) and what it does with the end marker in place (Apply...).
void ApplyApplyConfig(DecoderContext& ctx, const Message& msg);
void NoteRSConfig(DecoderContext& ctx, const Message& msg);
void ApplyRSConfig(DecoderContext& ctx, const Message& msg);
void NotePanID(DecoderContext& ctx, const Message& msg);
void ApplyPanID(DecoderContext& ctx, const Message& msg);
void NoteChannelList(DecoderContext& ctx, const Message& msg);
void ApplyChannelList(DecoderContext& ctx, const Message& msg);
void NoteFuncStatus(DecoderContext& ctx, const Message& msg);
void ApplyFuncStatus(DecoderContext& ctx, const Message& msg);
void NoteIndControl(DecoderContext& ctx, const Message& msg);
void ApplyIndControl(DecoderContext& ctx, const Message& msg);
void NoteAlias(DecoderContext& ctx, const Message& msg);
void ApplyAlias(DecoderContext& ctx, const Message& msg);
void NoteIntControl(DecoderContext& ctx, const Message& msg);
void ApplyIntControl(DecoderContext& ctx, const Message& msg);
// The enter-bootloader answer: with the end marker, the rest of the call is the boot loader's
// and is logged as one line of characters; decoding stops there.
int DecodeBootloaderMode(DecoderContext& ctx, Message& msg);
