#include "vexa/error.h"

extern "C" void VLIBErrSetCode(int code) { VLIBErrSet(code, nullptr, 0); }
