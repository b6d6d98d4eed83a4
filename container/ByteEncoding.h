#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Big-endian encodings used by every writer of the output file. Each works on a caller's buffer
// and a byte position passed by reference, which it advances. No bounds checks: the caller sizes
// the buffer.
void putBytes(uint8_t* buffer, int64_t& position, const void* source, int64_t count);
void putInt16(int32_t value, uint8_t* buffer, int64_t& position);
void putInt32(int32_t value, uint8_t* buffer, int64_t& position);
void putInt64(int64_t value, uint8_t* buffer, int64_t& position);
void getBytes(const uint8_t* buffer, int64_t& position, void* target, int64_t count);
int32_t getInt16(const uint8_t* buffer, int64_t& position);  // 0 to 65535
int32_t getInt32(const uint8_t* buffer, int64_t& position);
int64_t getInt64(const uint8_t* buffer, int64_t& position);

// n uniformly distributed bytes from a properly seeded generator (keys of the file).
std::vector<uint8_t> randomBytes(std::size_t n);
// Replaces the generator behind randomBytes (tests make output reproducible); an empty function
// restores the default.
void setRandomSource(std::function<void(uint8_t* out, std::size_t n)> source);

// Lower-case hexadecimal, two digits per byte, high digit first.
std::string toHex(const uint8_t* bytes, std::size_t n);
