/*
 * Runs each task on its own thread, tracked by a slot whose flag tells when a join no longer has
 * to wait for the task; finished slots are cleared at the next start(), the rest in joinAll().
 */
#include "preview/ResponseThreads.h"

#include <exception>

ResponseThreads::ResponseThreads(std::size_t capacity) : capacity_(capacity) {}

ResponseThreads::~ResponseThreads() {
    joinAll();
}

bool ResponseThreads::start(std::function<void()> task) {
    joinFinished();
    if (slots_.size() >= capacity_) return false;
    try {
        auto slot = std::make_unique<Slot>();
        // The slot lives on the heap, so this pointer holds when the vector grows or erases
        // others.
        Slot* raw = slot.get();
        // Room is made before the thread exists, so push_back cannot throw and destroy a thread
        // still joinable, which would end the program.
        slots_.reserve(slots_.size() + 1);
        slot->thread = std::thread([raw, task = std::move(task)] {
            task();
            raw->finished = true;
        });
        slots_.push_back(std::move(slot));
        return true;
    } catch (const std::exception&) {
        // No thread (the process's address space or the system's thread table is full), or no
        // memory for its bookkeeping.
        return false;
    }
}

std::size_t ResponseThreads::running() const {
    std::size_t count = 0;
    for (const auto& slot : slots_) {
        if (!slot->finished) ++count;
    }
    return count;
}

void ResponseThreads::joinAll() {
    for (auto& slot : slots_) slot->thread.join();
    slots_.clear();
}

void ResponseThreads::joinFinished() {
    for (auto it = slots_.begin(); it != slots_.end();) {
        if ((*it)->finished) {
            (*it)->thread.join();
            it = slots_.erase(it);
        } else {
            ++it;
        }
    }
}
