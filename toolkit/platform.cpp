#include "toolkit/platform.h"

#include <atomic>
#include <chrono>

#include "toolkit/headless/headless_platform.h"

// The X11 binding defines this when it is linked in (its library asks the
// linker to keep it); without it the X11 choice cannot make windows.
extern "C" morvel::Platform* morvel_toolkit_x11_platform() __attribute__((weak));

namespace morvel {

namespace {

std::atomic<PlatformKind> chosen{PlatformKind::X11};

// Stands in for X11 where the binding is absent: no window, real time.
class NoWindowPlatform : public Platform {
public:
    const char* name() const override { return "none"; }
    std::unique_ptr<PlatformWindow> createChild(void*, int32_t, int32_t, GuiEventSink&) override { return nullptr; }
    uint32_t tickCount() override {
        const auto since = std::chrono::steady_clock::now().time_since_epoch();
        return uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
    }
    void sleepMs(uint32_t) override {}
};

}  // namespace

void selectPlatform(PlatformKind kind) { chosen.store(kind, std::memory_order_relaxed); }

PlatformKind selectedPlatform() { return chosen.load(std::memory_order_relaxed); }

Platform& currentPlatform() {
    if (selectedPlatform() == PlatformKind::Headless) return headlessPlatform();
    if (morvel_toolkit_x11_platform != nullptr) {
        if (Platform* x11 = morvel_toolkit_x11_platform()) return *x11;
    }
    static NoWindowPlatform none;
    return none;
}

}  // namespace morvel
