#include "effects/sync_divisions.h"

namespace morvel {

const SyncDivision kSyncDivisions[kSyncDivisionCount] = {
    {0.25f, "1/4"}, {0.33333334f, "1/3"}, {0.5f, "1/2"}, {0.6666667f, "2/3"}, {0.75f, "3/4"},
    {1.0f, "1"},    {1.5f, "3/2"},        {2.0f, "2"},   {3.0f, "3"},        {4.0f, "4"},
};

int syncDivisionIndex(float value) {
    // In double: 0.7f selects 6, not the 7 a float product would round to.
    const double scaled = 10.0 * static_cast<double>(value);
    if (!(scaled >= 0.0)) return 0;
    if (scaled >= kSyncDivisionCount - 1) return kSyncDivisionCount - 1;
    return static_cast<int>(scaled);
}

}  // namespace morvel
