// Conventions shared by every library source. VEXA_SOURCE is the source's own
// file name without directory and extension, set by the build.
#ifndef VEXA_PRIVATE_H
#define VEXA_PRIVATE_H

#include "vexa/error.h"
#include "vexa/syslog.h"

#ifndef VEXA_SOURCE
#define VEXA_SOURCE "vexa"
#endif

// Records code with this source's name and line in the error state.
#define VLIB_ERR(code) VLIBErrSet((code), VEXA_SOURCE, __LINE__)

#ifdef __cplusplus
#include <new>
#include <type_traits>

namespace vexa {

// The C boundary. A public function runs its C++ body through guarded(): an
// exception (an allocation that failed, above all) never crosses the extern "C"
// frame but becomes the function's failure result, with ERR_OUT_OF_MEMORY (or
// ERR_OPERATION_FAILED for anything else) recorded at the caller's line.
// (__builtin_LINE rather than std::source_location: the fuzz build's clang
// does not have the latter with this standard library.)
template <typename Result, typename Body>
Result guarded(Result failure, Body&& body, int line = __builtin_LINE()) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        VLIBErrSet(ERR_OUT_OF_MEMORY, VEXA_SOURCE, line);
    } catch (...) {
        VLIBErrSet(ERR_OPERATION_FAILED, VEXA_SOURCE, line);
    }
    return failure;
}

// The same for a public function that returns nothing: the failure is only recorded.
template <typename Body>
    requires std::is_void_v<std::invoke_result_t<Body>>
void guarded(Body&& body, int line = __builtin_LINE()) noexcept {
    try {
        body();
    } catch (const std::bad_alloc&) {
        VLIBErrSet(ERR_OUT_OF_MEMORY, VEXA_SOURCE, line);
    } catch (...) {
        VLIBErrSet(ERR_OPERATION_FAILED, VEXA_SOURCE, line);
    }
}

}  // namespace vexa
#endif

#endif
