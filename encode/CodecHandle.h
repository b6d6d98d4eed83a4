#pragma once

#include <cstddef>
#include <type_traits>

// One libtheora or libvorbis structure with the function that clears it. A structure that exists
// from the start (codec info, comment) names its init function and is live at once; one that an
// encoder call sets up later (encoder state, analysis state, block) is marked live by that call,
// and only a live one is cleared. Owned by a sink field; the sink's declaration order is the
// order of release the library asks for.
template <typename T, auto Clear, auto Init = nullptr>
struct CodecHandle {
    CodecHandle() {
        if constexpr (!std::is_same_v<decltype(Init), std::nullptr_t>) {
            Init(&value);
            live = true;
        }
    }
    ~CodecHandle() {
        if (live) Clear(&value);
    }
    CodecHandle(const CodecHandle&) = delete;
    CodecHandle& operator=(const CodecHandle&) = delete;

    T value{};
    bool live = false;
};
