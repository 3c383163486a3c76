/*
 * Holds queued MIDI events in a doubly linked list between the head_ and tail_ sentinels. Nodes
 * come from a free list that starts as one preallocated array and gains heap nodes when that runs
 * dry. Drained or cleared nodes go back on the free list rather than being freed, so the
 * destructor deletes only the heap nodes and then the array.
 */
#include "engine/midi_event_queue.h"

#include <cstring>
#include <new>

namespace morvel {

MidiEventQueue::MidiEventQueue(int poolNodes) {
    head_.next = &tail_;
    tail_.prev = &head_;
    if (poolNodes > 0) {
        pool_ = new (std::nothrow) Node[poolNodes];
        if (pool_) {
            // Linking from the last index down leaves pool_[0] at the front of the free list.
            for (int i = poolNodes - 1; i >= 0; --i) {
                pool_[i].fromHeap = false;
                pool_[i].next = free_;
                free_ = &pool_[i];
            }
        }
    }
}

MidiEventQueue::~MidiEventQueue() {
    clear();
    while (free_) {
        Node* const node = free_;
        free_ = node->next;
        if (node->fromHeap) delete node;
    }
    delete[] pool_;
}

int32_t MidiEventQueue::queueEvents(const VstEvents* events) {
    if (!events) return 1;
    for (int32_t i = 0; i < events->numEvents; ++i) {
        const VstEvent* const event = events->events[i];
        if (!event || event->type != kVstMidiType) continue;
        Node* const node = acquire();
        if (!node) continue;  // out of memory: the only way an event is lost
        std::memcpy(&node->event, event, sizeof(VstMidiEvent));
        // With the tail sentinel, an empty list needs no special case: there tail_.prev is head_.
        node->prev = tail_.prev;
        node->next = &tail_;
        tail_.prev->next = node;
        tail_.prev = node;
        ++size_;
    }
    return 1;
}

void MidiEventQueue::clear() {
    for (Node* node = head_.next; node != &tail_;) {
        Node* const following = node->next;
        recycle(node);
        node = following;
    }
    head_.next = &tail_;
    tail_.prev = &head_;
    size_ = 0;
}

MidiEventQueue::Node* MidiEventQueue::acquire() {
    if (free_) {
        Node* const node = free_;
        free_ = node->next;
        return node;
    }
    Node* const node = new (std::nothrow) Node{};
    if (node) {
        node->fromHeap = true;
        ++heapNodes_;
    }
    return node;
}

void MidiEventQueue::unlink(Node* node) {
    node->prev->next = node->next;
    node->next->prev = node->prev;
    --size_;
}

void MidiEventQueue::recycle(Node* node) {
    // recycle neither unlinks nor changes size_, so callers unlink first or reset the whole list.
    node->prev = nullptr;
    node->next = free_;
    free_ = node;
}

}  // namespace morvel
