// MidiEventQueue: the host's MIDI events waiting for their sample. Each node's
// copied deltaFrames is its countdown, so an offset beyond the current block
// simply carries over into the next one.
#pragma once

#include <cstdint>

#include "vst2/vst2.h"

namespace morvel {

class MidiEventQueue {
public:
    // Preallocates `poolNodes` nodes; when they are all queued, further nodes
    // come from the heap and are recycled like pool nodes afterwards.
    explicit MidiEventQueue(int poolNodes = 4096);
    ~MidiEventQueue();
    MidiEventQueue(const MidiEventQueue&) = delete;
    MidiEventQueue& operator=(const MidiEventQueue&) = delete;

    // Appends a verbatim copy of every MIDI event of the list, in order; other
    // event types and null entries are skipped, a null or empty list adds
    // nothing. Returns 1, the host's "events processed".
    int32_t queueEvents(const VstEvents* events);

    // Once per sample: every node still counting down is decremented, every
    // node that is due goes to handle(const VstMidiEvent&) in delivery order
    // and is recycled. The handler must not queue into or clear this queue.
    template <class Handler>
    void drainDue(Handler&& handle) {
        for (Node* node = head_.next; node != &tail_;) {
            Node* const following = node->next;
            if (node->event.deltaFrames > 0) {
                --node->event.deltaFrames;
            } else {
                handle(static_cast<const VstMidiEvent&>(node->event));
                unlink(node);
                recycle(node);
            }
            node = following;
        }
    }

    // How many more drainDue calls find nothing due: the next event goes to
    // the handler on call framesUntilDue() + 1. Large when nothing is queued.
    int32_t framesUntilDue() const {
        int32_t frames = kNothingQueued;
        for (const Node* node = head_.next; node != &tail_; node = node->next)
            if (node->event.deltaFrames < frames) frames = node->event.deltaFrames > 0 ? node->event.deltaFrames : 0;
        return frames;
    }
    static constexpr int32_t kNothingQueued = INT32_MAX;
    // The same as `frames` calls of drainDue that find nothing due. Asked to
    // skip past an event, it leaves that event due on the next drainDue: late,
    // never lost.
    void skipFrames(int32_t frames) {
        if (frames <= 0) return;
        for (Node* node = head_.next; node != &tail_; node = node->next)
            node->event.deltaFrames = node->event.deltaFrames > frames ? node->event.deltaFrames - frames : 0;
    }

    bool empty() const { return head_.next == &tail_; }
    int size() const { return size_; }
    // Drops every pending event.
    void clear();

    // Nodes taken from the heap because the pool ran dry (kept for reuse).
    int heapNodes() const { return heapNodes_; }

private:
    struct Node {
        Node* next;
        Node* prev;
        VstMidiEvent event;
        bool fromHeap;
    };

    Node* acquire();
    void unlink(Node* node);
    void recycle(Node* node);

    Node head_{};
    Node tail_{};
    Node* pool_ = nullptr;
    Node* free_ = nullptr;  // singly linked through `next`
    int size_ = 0;
    int heapNodes_ = 0;
};

}  // namespace morvel
