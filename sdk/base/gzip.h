#pragma once
// gzip compression of request bodies and inflation of answers (zlib). Safe to call from
// any thread: each thread keeps its own reusable zlib streams, reset between uses, so the
// bytes are exactly those of a freshly initialised stream.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace sdk {

// True when the bytes start like a gzip stream: more than one byte, 0x1F 0x8B.
bool isGzip(std::span<const std::uint8_t> bytes);

// Compresses into a gzip stream (deflate, window bits 31, memory level 8, default
// strategy). `level` below 0 is zlib's default level; otherwise it is a fraction of the
// strongest level: round(level * 9), so 0.0 stores and 1.0 compresses hardest. Empty
// input and input that is already gzip come back unchanged. nullopt when zlib refuses the
// level (above 1 after rounding, or not a number) or runs out of memory.
std::optional<std::vector<std::uint8_t>> gzip(std::span<const std::uint8_t> bytes, double level);
// gzip(bytes, -1).
std::optional<std::vector<std::uint8_t>> gzipDefault(std::span<const std::uint8_t> bytes);

// Inflates a gzip (or zlib) stream. Empty input and input that is not gzip come back
// unchanged. When the stream does not end cleanly (truncated or corrupt) the result is
// the whole output buffer as it stood: what could be inflated followed by zero bytes up
// to the buffer's length, which grows from 0 by half the input length whenever it is
// full. Every caller parses the result as strict JSON, which refuses those zero bytes.
// nullopt when zlib cannot set up a stream, and when the result (inflated or not) would
// be longer than `maxOutput` (inflating stops there).
std::optional<std::vector<std::uint8_t>> gunzip(std::span<const std::uint8_t> bytes,
                                                std::size_t maxOutput = SIZE_MAX);

}  // namespace sdk
