#pragma once

class Message;
struct DecoderContext;

// The answers with one parameter of the local modem: caption + value in the log, the value in
// row `row` of the parameter list.
void ApplyLocalParameter(DecoderContext& ctx, const Message& msg, int row);

template <int Row> void ApplyLocalParameterRow(DecoderContext& ctx, const Message& msg) {
    ApplyLocalParameter(ctx, msg, Row);
}
