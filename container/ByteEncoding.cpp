/*
 * Converts integers to and from big-endian bytes, turns bytes into hexadecimal text and supplies
 * random bytes. The put and get functions move the caller's position past what they handled, so
 * consecutive calls walk through a buffer field by field. randomBytes draws from randomSource when
 * one is set and from defaultRandom otherwise; both it and setRandomSource take randomMutex.
 */
#include "container/ByteEncoding.h"

#include <cstring>
#include <mutex>
#include <random>

void putBytes(uint8_t* buffer, int64_t& position, const void* source, int64_t count) {
    // memcpy must not be given a null pointer even for no bytes, so an empty source skips it.
    if (count > 0) std::memcpy(buffer + position, source, static_cast<std::size_t>(count));
    position += count;
}

void putInt16(int32_t value, uint8_t* buffer, int64_t& position) {
    buffer[position++] = static_cast<uint8_t>(value >> 8);
    buffer[position++] = static_cast<uint8_t>(value);
}

void putInt32(int32_t value, uint8_t* buffer, int64_t& position) {
    // Shifting the unsigned form keeps the sign bit an ordinary bit: -2 becomes FF FF FF FE.
    const auto v = static_cast<uint32_t>(value);
    for (int shift = 24; shift >= 0; shift -= 8)
        buffer[position++] = static_cast<uint8_t>(v >> shift);
}

void putInt64(int64_t value, uint8_t* buffer, int64_t& position) {
    const auto v = static_cast<uint64_t>(value);
    for (int shift = 56; shift >= 0; shift -= 8)
        buffer[position++] = static_cast<uint8_t>(v >> shift);
}

void getBytes(const uint8_t* buffer, int64_t& position, void* target, int64_t count) {
    if (count > 0) std::memcpy(target, buffer + position, static_cast<std::size_t>(count));
    position += count;
}

int32_t getInt16(const uint8_t* buffer, int64_t& position) {
    // The bytes widen to int before the shift, so FF FE gives 65534 and not -2.
    const int32_t v = (buffer[position] << 8) | buffer[position + 1];
    position += 2;
    return v;
}

int32_t getInt32(const uint8_t* buffer, int64_t& position) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | buffer[position++];
    return static_cast<int32_t>(v);
}

int64_t getInt64(const uint8_t* buffer, int64_t& position) {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = (v << 8) | buffer[position++];
    return static_cast<int64_t>(v);
}

namespace {

std::mutex randomMutex;
std::function<void(uint8_t*, std::size_t)> randomSource;

void defaultRandom(uint8_t* out, std::size_t n) {
    // Seeded once from the system's entropy: keys drawn within the same second must differ.
    static std::mt19937_64 generator{[] {
        std::random_device device;
        std::seed_seq seed{device(), device(), device(), device(), device(), device()};
        return std::mt19937_64{seed};
    }()};
    std::uniform_int_distribution<int> byte(0, 255);
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(byte(generator));
}

}  // namespace

std::vector<uint8_t> randomBytes(std::size_t n) {
    std::vector<uint8_t> bytes(n);
    // Held while the source runs, because the default generator is one shared object. A source
    // must therefore not call randomBytes or setRandomSource itself, as that would lock the mutex
    // twice.
    std::lock_guard<std::mutex> lock(randomMutex);
    if (randomSource) {
        randomSource(bytes.data(), n);
    } else {
        defaultRandom(bytes.data(), n);
    }
    return bytes;
}

void setRandomSource(std::function<void(uint8_t* out, std::size_t n)> source) {
    std::lock_guard<std::mutex> lock(randomMutex);
    randomSource = std::move(source);
}

std::string toHex(const uint8_t* bytes, std::size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string text(2 * n, '0');
    for (std::size_t i = 0; i < n; ++i) {
        // 0xAF gives 'a' from its high four bits, then 'f' from its low four.
        text[2 * i] = digits[bytes[i] >> 4];
        text[2 * i + 1] = digits[bytes[i] & 0x0F];
    }
    return text;
}
