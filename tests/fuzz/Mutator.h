// Byte-level mutations for the frame fuzz harness: a small, seeded stand-in for a fuzzing
// engine's mutator (flips, interesting values, inserts, deletes, duplicates, truncation and
// splices), so a failing run can be repeated from its seed.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace fuzz {

class Mutator {
public:
    explicit Mutator(uint64_t seed) : m_random(seed) {}

    // A random number in [0, n); 0 for n == 0.
    uint64_t Below(uint64_t n);
    bool OneIn(uint64_t n) { return Below(n) == 0; }
    std::string RandomBytes(size_t size);
    // One to four mutations of `input`; the result is at most `maxSize` bytes. `other` (may
    // be empty) is spliced in now and then.
    std::string Mutate(std::string input, size_t maxSize, const std::string& other = {});

private:
    void MutateOnce(std::string& data, const std::string& other);

    std::mt19937_64 m_random;
};

}  // namespace fuzz
