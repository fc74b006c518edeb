/*
 * Produces random bytes and edited copies of byte strings, drawing every choice from the one
 * generator m_random. Mutate applies one to four random edits through MutateOnce and only then
 * cuts the result to maxSize, so an edit may grow the data past the cap in between. The other
 * string lets one edit splice in bytes from a different input.
 */
#include "Mutator.h"

#include <algorithm>

namespace fuzz {
namespace {

// Values that tend to sit on boundaries: lengths, signs, varint and flag bytes.
constexpr uint8_t kInterestingBytes[] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x07, 0x08, 0x0a, 0x12,
                                         0x1f, 0x3a, 0x7e, 0x7f, 0x80, 0x81, 0xfe, 0xff};
constexpr uint32_t kInterestingWords[] = {
    0,      1,       12,        0x7f,       0x80,       0xff,       0x100,      0x7fff,
    0xffff, 0x10000, 0x1000000, 0x7fffffff, 0x80000000, 0xfffffffe, 0xffffffff, 16u << 20};

}  // namespace

uint64_t Mutator::Below(uint64_t n) {
    // Reduces a raw draw modulo n; Below(0) returns 0 without taking a draw.
    return n == 0 ? 0 : m_random() % n;
}

std::string Mutator::RandomBytes(size_t size) {
    std::string bytes(size, '\0');
    // One draw per byte, keeping only its low eight bits.
    for (char& c : bytes) c = static_cast<char>(m_random());
    return bytes;
}

std::string Mutator::Mutate(std::string input, size_t maxSize, const std::string& other) {
    const uint64_t rounds = 1 + Below(4);
    for (uint64_t i = 0; i < rounds; ++i) MutateOnce(input, other);
    // The cap keeps the first maxSize bytes: a 70-byte result with maxSize 64 loses its last 6.
    if (input.size() > maxSize) input.resize(maxSize);
    return input;
}

void Mutator::MutateOnce(std::string& data, const std::string& other) {
    // at ranges over 0 to size, so insertions can land at the very end; the in-place edits take at
    // % size, which turns at == size into 0.
    const size_t at = static_cast<size_t>(Below(data.size() + 1));
    switch (Below(9)) {
        case 0:  // flip one bit
            if (!data.empty()) data[at % data.size()] ^= static_cast<char>(1 << Below(8));
            break;
        case 1:  // an interesting byte
            if (!data.empty()) {
                data[at % data.size()] =
                    static_cast<char>(kInterestingBytes[Below(sizeof kInterestingBytes)]);
            }
            break;
        case 2: {  // an interesting 32-bit word, either byte order
            uint32_t word = kInterestingWords[Below(std::size(kInterestingWords))];
            std::string bytes(4, '\0');
            for (int b = 0; b < 4; ++b) {
                bytes[OneIn(2) ? b : 3 - b] = static_cast<char>(word >> (8 * b));
            }
            // replace clamps the count to what is left, so near the end this grows the data: at 2
            // in a 2-byte string appends all 4 bytes.
            data.replace(std::min(at, data.size()), 4, bytes);
            break;
        }
        case 3:  // insert random bytes
            data.insert(at, RandomBytes(1 + Below(16)));
            break;
        case 4:  // delete a range
            // at never exceeds the size, and erase clamps the count, so a range past the end just
            // removes the tail.
            data.erase(at, 1 + Below(16));
            break;
        case 5: {  // duplicate a range
            std::string range = data.substr(at, 1 + Below(32));
            data.insert(static_cast<size_t>(Below(data.size() + 1)), range);
            break;
        }
        case 6:  // truncate
            // at equal to the size leaves the data unchanged.
            data.resize(at);
            break;
        case 7:  // splice a piece of another input
            if (!other.empty()) {
                const size_t from = static_cast<size_t>(Below(other.size()));
                // from lies below other.size() and the length is 1 to other.size() - from, so the
                // piece is never empty and never runs past the end of other.
                data.insert(at, other.substr(from, 1 + Below(other.size() - from)));
            }
            break;
        default:  // overwrite a range with random bytes
            if (!data.empty()) {
                const std::string bytes = RandomBytes(1 + Below(8));
                data.replace(at % data.size(), bytes.size(), bytes);
            }
            break;
    }
}

}  // namespace fuzz
