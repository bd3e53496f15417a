// A failed operating-system call: the errno value and the file or device it concerned.
#pragma once

#include <stdexcept>
#include <string>

namespace mj {

class SystemError : public std::runtime_error {
  public:
    SystemError(int errorNumber, std::string path)
        : std::runtime_error(path), errorNumber_(errorNumber), path_(std::move(path)) {}
    int errorNumber() const { return errorNumber_; }
    const std::string& path() const { return path_; }

  private:
    int errorNumber_;
    std::string path_;
};

}  // namespace mj
