// A host-style VstEvents block for tests and benchmarks that hand MIDI to an
// effect or a queue directly: a header followed by numEvents pointers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "vst2/vst2.h"

namespace morvel::testsupport {

inline VstMidiEvent midiEvent(int deltaFrames, unsigned char status, unsigned char data1, unsigned char data2 = 0) {
    VstMidiEvent e{};
    e.type = kVstMidiType;
    e.byteSize = sizeof(VstMidiEvent);
    e.deltaFrames = deltaFrames;
    e.midiData[0] = char(status);
    e.midiData[1] = char(data1);
    e.midiData[2] = char(data2);
    return e;
}

class EventList {
public:
    void add(const VstMidiEvent& e) {
        auto copy = std::make_unique<VstMidiEvent>(e);
        pointers_.push_back(reinterpret_cast<VstEvent*>(copy.get()));
        owned_.push_back(std::move(copy));
    }
    void noteOn(int deltaFrames, int note, int velocity) {
        add(midiEvent(deltaFrames, 0x90, static_cast<unsigned char>(note), static_cast<unsigned char>(velocity)));
    }
    // A system-exclusive event, which MIDI intake must skip.
    void addSysEx(int deltaFrames) {
        auto e = std::make_unique<VstMidiEvent>(midiEvent(deltaFrames, 0xF0, 1, 2));
        e->type = kVstSysExType;
        pointers_.push_back(reinterpret_cast<VstEvent*>(e.get()));
        owned_.push_back(std::move(e));
    }
    // A null entry, as a careless host might send.
    void addNull() { pointers_.push_back(nullptr); }
    // The block as a host passes it; valid until the next add or get.
    VstEvents* get() {
        storage_.assign(offsetof(VstEvents, events) + sizeof(VstEvent*) * (pointers_.size() + 2), std::byte{});
        auto* list = reinterpret_cast<VstEvents*>(storage_.data());
        list->numEvents = int32_t(pointers_.size());
        if (!pointers_.empty())
            std::memcpy(storage_.data() + offsetof(VstEvents, events), pointers_.data(),
                        sizeof(VstEvent*) * pointers_.size());
        return list;
    }

private:
    std::vector<std::unique_ptr<VstMidiEvent>> owned_;
    std::vector<VstEvent*> pointers_;
    std::vector<std::byte> storage_;  // operator new aligns it for the pointers
};

}  // namespace morvel::testsupport
