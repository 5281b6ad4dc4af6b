// Holds eth0's MTU at 1500 while the flash is written, on boards that support
// MTU settings, and puts the old value back at the end of the run.
#ifndef UPDATER_MTU_HOLD_HPP
#define UPDATER_MTU_HOLD_HPP

#include <string>

// Stores in *restore the value to put back at the end ("" for none).
void UPDTHoldEth0Mtu(std::string* restore);
void UPDTRestoreEth0Mtu(const std::string& value);

#endif
