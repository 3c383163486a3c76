/*
 * Owns the 64 program records on the heap, created on demand by allocate(). Until allocation has
 * succeeded, every other method does nothing or returns false, and indices must be 0..63. Names
 * are always cut to 23 characters.
 */
#include "params/program_store.h"

#include <cstdio>
#include <new>

#include "params/factory_bank.h"

namespace morvel {

namespace {

bool validIndex(int32_t index) { return index >= 0 && index < kNumPrograms; }

// Copies byte by byte up to and including the terminator, never more than
// kProgramNameSize bytes: a longer text keeps its first 23 characters.
void copyCutName(char* to, const char* from) {
    int i = 0;
    for (; i < kProgramNameSize - 1 && from[i] != '\0'; ++i) to[i] = from[i];
    to[i] = '\0';
}

}  // namespace

ProgramStore::~ProgramStore() { delete[] records_; }

bool ProgramStore::allocate() {
    // A second call keeps the existing records and their names.
    if (records_ != nullptr) return true;
    // If allocation fails, records_ stays null, so allocate can be tried again and the other
    // methods keep returning early.
    records_ = new (std::nothrow) Program[kNumPrograms];
    if (records_ == nullptr) return false;
    for (int32_t i = 0; i < kNumPrograms; ++i) {
        // Width 7 right-aligns the number: index 3 becomes "      3 - default", 17 characters,
        // well inside the 24-byte name.
        std::snprintf(records_[i].name, kProgramNameSize, "%7d - default", static_cast<int>(i));
    }
    return true;
}

bool ProgramStore::copyName(int32_t index, char* text) const {
    if (!allocated() || !validIndex(index) || text == nullptr) return false;
    copyCutName(text, records_[index].name);
    return true;
}

void ProgramStore::setName(int32_t index, const char* text) {
    if (!allocated() || !validIndex(index) || text == nullptr) return;
    copyCutName(records_[index].name, text);
}

bool ProgramStore::copyProgram(int32_t from, int32_t to) {
    if (!allocated() || !validIndex(from) || !validIndex(to)) return false;
    records_[to] = records_[from];
    return true;
}

// Overwrites all 64 records, names included, and does nothing before allocation.
void ProgramStore::loadFactoryBank() {
    if (!allocated()) return;
    writeFactoryBank(records_);
}

}  // namespace morvel
