/*
 * Pins down the byte form of a property set and the byte helpers used with it. The set tests fill
 * a PropertySet, pass it through one helper that serializes it and checks the announced size, and
 * compare the bytes with hand-written ones; another reads such bytes into a set that already holds
 * an entry. The integer putters and getters work on a buffer and a position passed by reference,
 * which moves on by the width handled. An injected random source stays in force after the call
 * that sets it, so the test that replaces it also puts the default back.
 */
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "container/ByteEncoding.h"
#include "container/PropertySet.h"

namespace {

// Writing starts at offset 3, so a serialize that ignored the incoming position would fail. Of the
// 8 spare bytes, 3 lie before the data and 5 behind it.
std::vector<uint8_t> serialized(const PropertySet& set) {
    std::vector<uint8_t> bytes(static_cast<std::size_t>(set.serializedSize()) + 8, 0xEE);
    int64_t position = 3;
    set.serialize(bytes.data(), position);
    // The size must match what serialize writes, or every later header field shifts.
    EXPECT_EQ(position - 3, set.serializedSize());
    // The byte just behind the data must still hold the 0xEE fill, which catches a write that runs
    // past the position it reports.
    EXPECT_EQ(bytes[static_cast<std::size_t>(position)], 0xEE);
    return std::vector<uint8_t>(bytes.begin() + 3, bytes.begin() + position);
}

TEST(PropertySet, SingleEntrySerializesToTheKnownTwentyTwoBytes) {
    PropertySet set;
    EXPECT_EQ(set.setProperty("security-model", "2"), 1);
    // Entry count 1 in four bytes, then the entry length in two: 14 characters of key, the equals
    // sign and one of value make 16, or 0x10. With the text that is 4 + 2 + 16 = 22 bytes.
    std::vector<uint8_t> expected = {0x00, 0x00, 0x00, 0x01, 0x00, 0x10};
    for (const char c : std::string("security-model=2"))
        expected.push_back(static_cast<uint8_t>(c));
    ASSERT_EQ(expected.size(), 22u);
    EXPECT_EQ(serialized(set), expected);
}

TEST(PropertySet, SerializedForms) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> entries;
        std::vector<uint8_t> expected;
    };
    const std::vector<Case> cases = {
        {"empty set", {}, {0, 0, 0, 0}},
        {"empty value keeps the equals sign", {{"k", ""}}, {0, 0, 0, 1, 0, 2, 'k', '='}},
        {"repeated key keeps both in order",
         {{"encoder-edition", "A"}, {"encoder-edition", "Free"}},
         [] {
             // Lengths are 15 + 1 + 1 = 17 and 15 + 1 + 4 = 20; the second entry does not replace
             // the first.
             std::vector<uint8_t> b = {0, 0, 0, 2, 0, 17};
             for (char c : std::string("encoder-edition=A")) b.push_back(static_cast<uint8_t>(c));
             b.push_back(0);
             b.push_back(20);
             for (char c : std::string("encoder-edition=Free"))
                 b.push_back(static_cast<uint8_t>(c));
             return b;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PropertySet set;
        for (const auto& [key, value] : c.entries) set.setProperty(key, value);
        EXPECT_EQ(set.propertyCount(), static_cast<int32_t>(c.entries.size()));
        EXPECT_EQ(serialized(set), c.expected);
    }
}

TEST(PropertySet, LongEntryIsCutToTheSixteenBitLimit) {
    PropertySet set;
    // "k=" and 70000 characters make 70002 bytes. Uncut, the 16-bit length would wrap to 4466 and
    // a reader would take the rest of the text for further entries.
    set.setProperty("k", std::string(70000, 'x'));
    const std::vector<uint8_t> bytes = serialized(set);
    ASSERT_EQ(bytes.size(), 4u + 2u + 65535u);
    EXPECT_EQ(bytes[4], 0xFF);
    EXPECT_EQ(bytes[5], 0xFF);
}

TEST(PropertySet, DeserializeAppendsBehindExistingEntries) {
    PropertySet written;
    written.setProperty("vendor", "Pelloria Labs");
    written.setProperty("empty", "");
    written.setProperty("vendor", "again");
    const std::vector<uint8_t> bytes = serialized(written);

    PropertySet read;
    read.setProperty("first", "1");
    int64_t position = 0;
    // Reading adds to the set instead of clearing it, so "first=1" stays in front, and the
    // repeated key and the empty value come through unchanged.
    read.deserialize(bytes.data(), position);
    EXPECT_EQ(position, static_cast<int64_t>(bytes.size()));
    EXPECT_EQ(read.entries(), (std::vector<std::string>{"first=1", "vendor=Pelloria Labs",
                                                        "empty=", "vendor=again"}));
}

TEST(ByteEncoding, BigEndianIntegers) {
    struct Case {
        const char* name;
        std::function<void(uint8_t*, int64_t&)> put;
        std::vector<uint8_t> expected;
    };
    // The putters differ in width, so each case wraps its own call. putInt16 drops the upper half
    // of 0x12345678 and leaves 0x56, 0x78.
    const std::vector<Case> cases = {
        {"int64 of 32-bit -1 is sign-extended",
         [](uint8_t* b, int64_t& p) { putInt64(int32_t{-1}, b, p); },
         {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"int64 of 1", [](uint8_t* b, int64_t& p) { putInt64(1, b, p); }, {0, 0, 0, 0, 0, 0, 0, 1}},
        {"int64 above 32 bits",
         [](uint8_t* b, int64_t& p) { putInt64(0x0102030405060708, b, p); },
         {1, 2, 3, 4, 5, 6, 7, 8}},
        {"int32",
         [](uint8_t* b, int64_t& p) { putInt32(0x11223344, b, p); },
         {0x11, 0x22, 0x33, 0x44}},
        {"int16 keeps the low 16 bits",
         [](uint8_t* b, int64_t& p) { putInt16(0x12345678, b, p); },
         {0x56, 0x78}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> buffer(16, 0);
        int64_t position = 0;
        c.put(buffer.data(), position);
        EXPECT_EQ(position, static_cast<int64_t>(c.expected.size()));
        EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + position), c.expected);
    }
}

TEST(ByteEncoding, GettersReadWhatPuttersWrote) {
    // Exactly 2 + 4 + 8 bytes, so the final position of 14 means the getters consumed what the
    // putters wrote.
    uint8_t buffer[14];
    int64_t position = 0;
    putInt16(0xFFFE, buffer, position);
    putInt32(-2, buffer, position);
    putInt64(-3000000000LL, buffer, position);
    position = 0;
    EXPECT_EQ(getInt16(buffer, position), 0xFFFE);  // unsigned, 0 to 65535
    EXPECT_EQ(getInt32(buffer, position), -2);
    EXPECT_EQ(getInt64(buffer, position), -3000000000LL);
    EXPECT_EQ(position, 14);
}

TEST(ByteEncoding, ToHexIsLowerCaseHighDigitFirst) {
    const uint8_t bytes[] = {0x00, 0x9F, 0xA0};
    EXPECT_EQ(toHex(bytes, 3), "009fa0");
    EXPECT_EQ(toHex(bytes, 0), "");
}

TEST(ByteEncoding, RandomBytesDifferBetweenDrawsAndCanBeInjected) {
    // Keys drawn in quick succession must differ (a seed from the clock made them equal).
    std::set<std::vector<uint8_t>> keys;
    // A set drops duplicates, so 20 remain only if no two draws were equal.
    for (int i = 0; i < 20; ++i) keys.insert(randomBytes(40));
    EXPECT_EQ(keys.size(), 20u);

    setRandomSource([](uint8_t* out, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(i + 1);
    });
    EXPECT_EQ(randomBytes(3), (std::vector<uint8_t>{1, 2, 3}));
    // Passing null restores the default source. With the counting source still in place, both
    // draws below would be equal.
    setRandomSource(nullptr);
    EXPECT_NE(randomBytes(16), randomBytes(16));
}

}  // namespace
