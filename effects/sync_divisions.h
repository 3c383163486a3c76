// The musical lengths a tempo-synchronised cross delay can take, in beats
// (quarter notes), with the text the parameter display shows for each.
#pragma once

namespace morvel {

struct SyncDivision {
    float beats;
    char label[8];
};

constexpr int kSyncDivisionCount = 10;
extern const SyncDivision kSyncDivisions[kSyncDivisionCount];

// The division a 0..1 length value selects: trunc(10 v) limited to 0..9.
// NaN selects 0.
int syncDivisionIndex(float value);

}  // namespace morvel
