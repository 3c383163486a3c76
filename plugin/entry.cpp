// The module's only exported symbols. Hosts look for VSTPluginMain, older ones
// for main; both are the same function.
#include <new>

#include "plugin/synth_effect.h"

extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(audioMasterCallback host) {
    // Without a callback there is no host to ask for its version, so no host to serve.
    if (!host) return nullptr;
    if (host(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f) == 0) return nullptr;

    auto* effect = new (std::nothrow) morvel::SynthEffect(host);
    if (!effect) return nullptr;
    if (!effect->constructed()) {
        delete effect;
        return nullptr;
    }
    return effect->getAEffect();
}

// `main` cannot be declared under its own name in C++; the assembler name gives
// the module the symbol hosts expect.
extern "C" __attribute__((visibility("default"), alias("VSTPluginMain"))) AEffect* morvelMain(
    audioMasterCallback host) __asm__("main");
