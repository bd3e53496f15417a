#include "platform/printer.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "platform/files.h"
#include "platform/system_error.h"

extern char** environ;

namespace mj {
namespace {

[[noreturn]] void deviceFault() {
    throw SystemError(ENODEV, PRINTER_DEVICE);
}

class SpawnActions {
  public:
    SpawnActions() { posix_spawn_file_actions_init(&actions_); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    posix_spawn_file_actions_t* get() { return &actions_; }

  private:
    posix_spawn_file_actions_t actions_;
};

}  // namespace

void sendToPrinter(std::string_view text) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) deviceFault();
    FileHandle readEnd(ends[0]);
    FileHandle writeEnd(ends[1]);

    // lp reads the job from the pipe; what it says goes nowhere, so the screen stays whole.
    SpawnActions actions;
    posix_spawn_file_actions_adddup2(actions.get(), readEnd.get(), STDIN_FILENO);
    posix_spawn_file_actions_addopen(actions.get(), STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(actions.get(), STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    char name[] = "lp";
    char* argv[] = {name, nullptr};
    pid_t child = 0;
    if (posix_spawnp(&child, "lp", actions.get(), nullptr, argv, environ) != 0) deviceFault();
    readEnd = FileHandle();

    // A spooler that quits early must not kill us with SIGPIPE.
    struct sigaction ignore {};
    struct sigaction old {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &old);
    bool written = true;
    while (!text.empty()) {
        ssize_t put = ::write(writeEnd.get(), text.data(), text.size());
        if (put < 0) {
            if (errno == EINTR) continue;
            written = false;
            break;
        }
        text.remove_prefix(static_cast<std::size_t>(put));
    }
    writeEnd = FileHandle();
    sigaction(SIGPIPE, &old, nullptr);

    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) deviceFault();
    }
    if (!written || !WIFEXITED(status) || WEXITSTATUS(status) != 0) deviceFault();
}

}  // namespace mj
