/*
 * Records an error code with its source file and line, then captures a fresh backtrace.
 */
#include "error_state.hpp"
#include "vexa/error.h"

extern "C" void VLIBErrSet(int code, const char* file, int line) {
    auto& s = vexa::error::state();
    s.code = code;
    s.file = file;
    s.line = line;
    VLIBErrBacktraceCapture();
}
