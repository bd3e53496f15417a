// The names under which the program reports a failed file, directory or device operation.
#pragma once

#include <stdexcept>
#include <string>

#include "platform/system_error.h"

namespace mj {

enum class DosError {
    FileNotFound,
    PathNotFound,
    PathFileAccessError,
    PermissionDenied,
    BadFileName,
    TooManyFiles,
    InputPastEndOfFile,
    DiskFull,
    DiskNotReady,
    DiskMediaError,
    DeviceIoError,
    DeviceTimeout,
    DeviceFault,
    OutOfPaper,
    OutOfMemory,
    IllegalFunctionCall,
};

// "File not found", "Disk full", ...
const char* dosErrorName(DosError error);

DosError dosErrorFromErrno(int errorNumber);

// A failure that the program reports to the user: the error and the file it concerns.
class ProgramError : public std::runtime_error {
  public:
    ProgramError(DosError error, std::string file);
    explicit ProgramError(const SystemError& cause);
    DosError error() const { return error_; }
    const std::string& file() const { return file_; }

  private:
    DosError error_;
    std::string file_;
};

}  // namespace mj
