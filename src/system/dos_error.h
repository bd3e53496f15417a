// The names under which the program reports a failed file, directory or device operation.
#pragma once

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

}  // namespace mj
