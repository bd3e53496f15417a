// The one error type for failed file, directory, device and system operations: the DOS error
// the user is shown, the file or device it concerns, and the errno behind it when there is one.
#pragma once

#include <stdexcept>
#include <string>

#include "system/dos_error.h"

namespace mj {

class SystemError : public std::runtime_error {
  public:
    // A failed system call; the DOS error is the one the errno means.
    SystemError(int errorNumber, std::string file)
        : SystemError(dosErrorFromErrno(errorNumber), std::move(file), errorNumber) {}
    // A failure that the program itself detects ("Input past end of file", ...).
    SystemError(DosError error, std::string file) : SystemError(error, std::move(file), 0) {}

    DosError error() const { return error_; }
    // "File not found", "Disk full", ...
    const char* errorName() const { return dosErrorName(error_); }
    const std::string& file() const { return file_; }
    // The errno of the failed call, or 0 for a failure found by the program.
    int errorNumber() const { return errorNumber_; }
    // What the file holds now, after a write that failed once it had begun ("it holds its old
    // content"); empty when nothing was written.
    const std::string& fileState() const { return fileState_; }
    SystemError& setFileState(std::string state) {
        fileState_ = std::move(state);
        return *this;
    }
    // What the device or program behind the failure said (the first line of its error, as it
    // wrote it: outside text, escaped where it is shown); empty when nothing is known.
    const std::string& detail() const { return detail_; }
    SystemError& setDetail(std::string detail) {
        detail_ = std::move(detail);
        return *this;
    }

  private:
    SystemError(DosError error, std::string file, int errorNumber)
        : std::runtime_error(std::string(dosErrorName(error)) + ": " + file),
          error_(error),
          file_(std::move(file)),
          errorNumber_(errorNumber) {}

    DosError error_;
    std::string file_;
    int errorNumber_;
    std::string fileState_;
    std::string detail_;
};

}  // namespace mj
