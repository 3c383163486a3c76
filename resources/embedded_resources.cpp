// Placeholder until the generated artwork is embedded: every lookup is empty.
#include "resources/embedded_resources.h"

namespace morvel::resources {

EmbeddedBitmap findBitmap(int) { return {}; }

const EmbeddedFont& valueBoxFont() {
    static const EmbeddedFont kEmpty{0, 0, 0, 32, 0, nullptr, nullptr};
    return kEmpty;
}

}  // namespace morvel::resources
