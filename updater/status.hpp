// What the run reports to the web pages: the update log, the progress file and
// the message file, and the shell-command runner the flash steps use.
#ifndef UPDATER_STATUS_HPP
#define UPDATER_STATUS_HPP

#include <string>
#include <vector>

inline constexpr const char* kUpdateLogPath = "/var/log/vexaupdate.log";
inline constexpr const char* kProgressPath = "/tmp/update.progress";
inline constexpr const char* kMessagePath = "/tmp/update.message";

void UPDTLog(const char* message);
void UPDTLogTrim();
int UPDTSetProgress(char stage, int value);
int UPDTWriteStatusFile(const char* path, const char* text, int retry);
int UPDTSetMessage(const char* key, const char* value);
[[nodiscard]] int UPDTExecute(const char* command);

// Runs a program from an argument vector, without a shell, for commands whose
// arguments come from outside (the patch directory, a volume, names read from
// flash). `shown` is the command text a failure is logged with. 0 or -1 as
// UPDTExecute.
[[nodiscard]] int UPDTExecuteArgv(const std::vector<std::string>& argv, const std::string& shown);

// Sets "extramsg" of the message file, the sentence the web page shows the user.
void UPDTSetExtraMessage(const char* text);

#endif
