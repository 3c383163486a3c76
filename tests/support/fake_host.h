// A scripted host callback for tests that build effects directly: it records
// every call and answers from a table the test fills in.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "vst2/vst2.h"

namespace morvel::testsupport {

struct RecordedCall {
    AEffect* effect;
    int32_t opcode;
    int32_t index;
    intptr_t value;
    void* ptr;
    float opt;
    std::string text;        // the text a canDo asked about
    float parameterAtCall;   // the effect's parameter `index` when the call arrived
};

struct FakeHost {
    static inline std::vector<RecordedCall> calls;
    static inline std::map<int32_t, intptr_t> answers;  // opcode -> answer; missing means 0

    static void reset() {
        calls.clear();
        answers.clear();
    }

    static intptr_t callback(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                             float opt) {
        RecordedCall call{effect, opcode, index, value, ptr, opt, "", 0.0f};
        if (opcode == audioMasterCanDo && ptr) call.text = static_cast<const char*>(ptr);
        if (effect && effect->getParameter) call.parameterAtCall = effect->getParameter(effect, index);
        calls.push_back(call);
        const auto found = answers.find(opcode);
        return found == answers.end() ? 0 : found->second;
    }
};

}  // namespace morvel::testsupport
