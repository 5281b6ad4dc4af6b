/*
 * Holds the single error state as a function-local static, built on first use.
 */
#include "error_state.hpp"

namespace vexa::error {

ErrorState& state() {
    static ErrorState the_state;
    return the_state;
}

}  // namespace vexa::error
