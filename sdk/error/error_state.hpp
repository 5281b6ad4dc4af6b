// The process's one error state, shared by the functions of this folder.
#ifndef VEXA_ERROR_STATE_HPP
#define VEXA_ERROR_STATE_HPP

namespace vexa::error {

constexpr int kMaxFrames = 64;

struct ErrorState {
    int code = 0;
    const char* file = nullptr;
    int line = 0;
    void* frames[kMaxFrames] = {};
    int frame_count = 0;
    char** symbols = nullptr;  // one allocation, as backtrace_symbols returns it
};

ErrorState& state();

}  // namespace vexa::error

#endif
