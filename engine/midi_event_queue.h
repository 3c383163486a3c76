// MidiEventQueue: the host's MIDI events waiting for their sample. Each node's
// copied deltaFrames is its countdown, so an offset beyond the current block
// simply carries over into the next one.
#pragma once

#include <cstdint>

#include "shell/vst2.h"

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
