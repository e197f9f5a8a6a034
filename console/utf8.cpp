/*
 * Keeps a partly read character in the caller's decoder between bytes and checks its value once
 * the last byte is in.
 */
#include "console/utf8.h"

namespace {

Utf8Step start(Utf8Decoder& decoder, uint8_t byte) {
    if (byte < 0x80) return {Utf8Result::complete, byte};
    // C0 and C1 could only begin overlong forms, so they are refused here.
    if (byte >= 0xC2 && byte <= 0xDF) {
        decoder = {1, byte & 0x1Fu, 0x80};
    } else if (byte >= 0xE0 && byte <= 0xEF) {
        decoder = {2, byte & 0x0Fu, 0x800};
    } else if (byte >= 0xF0 && byte <= 0xF4) {
        decoder = {3, byte & 0x07u, 0x10000};
    } else {
        return {Utf8Result::invalid, 0};
    }
    return {Utf8Result::need_more, 0};
}

}  // namespace

Utf8Step utf8_feed(Utf8Decoder& decoder, uint8_t byte) {
    if (decoder.bytes_still_needed == 0) return start(decoder, byte);
    if ((byte & 0xC0) != 0x80) {
        // The byte is not consumed: the caller must feed it again.
        decoder = {};
        return {Utf8Result::interrupted, 0};
    }
    // E2 82 AC grows from 0x2 to 0x82 to 0x20AC.
    decoder.code_point = (decoder.code_point << 6) | (byte & 0x3Fu);
    if (--decoder.bytes_still_needed > 0) return {Utf8Result::need_more, 0};
    const uint32_t code_point = decoder.code_point;
    // E0 80 80 gives 0, below 0x800: overlong.
    const bool valid = code_point >= decoder.smallest_code_point && code_point <= 0x10FFFF &&
                       !(code_point >= 0xD800 && code_point <= 0xDFFF);
    decoder = {};
    return valid ? Utf8Step{Utf8Result::complete, code_point} : Utf8Step{Utf8Result::invalid, 0};
}
