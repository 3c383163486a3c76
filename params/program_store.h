// The 64 programs: one block of records, their names, copying, and the factory bank.
#pragma once

#include <cstdint>

#include "params/program.h"

namespace morvel {

class ProgramStore {
public:
    ProgramStore() = default;
    ~ProgramStore();
    ProgramStore(const ProgramStore&) = delete;
    ProgramStore& operator=(const ProgramStore&) = delete;

    // Takes one block of 64 default records named "%7d - default".
    // False when memory is short; the store then stays empty. A store that
    // already has its records keeps them.
    bool allocate();
    bool allocated() const { return records_ != nullptr; }

    // Index 0..63 of an allocated store; the caller checks.
    Program& record(int32_t index) { return records_[index]; }
    const Program& record(int32_t index) const { return records_[index]; }

    // Copies the name of record `index` with its terminator (at most 24 bytes).
    // False, writing nothing, for an index outside 0..63 or a null text.
    bool copyName(int32_t index, char* text) const;
    // Stores at most 23 characters and the terminator; ignores a null text and
    // an index outside 0..63.
    void setName(int32_t index, const char* text);
    // Copies all slots and the name of `from` over `to`. False when either
    // index is outside 0..63.
    bool copyProgram(int32_t from, int32_t to);
    // Overwrites all 64 records, user edits included, with the factory bank.
    void loadFactoryBank();

private:
    Program* records_ = nullptr;
};

}  // namespace morvel
