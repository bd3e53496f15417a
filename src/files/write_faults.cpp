// The test seams of a write: a fault to inject, or a point to hold at, at one step.

#include <signal.h>

#include <optional>

#include "files/file_internal.h"
#include "files/write_faults.h"
#include "system/system_error.h"

namespace mj {

namespace {

WriteStep faultStep = WriteStep::None;
int faultErrno = 0;
bool faultHolds = false;

}  // namespace

int injectedFault(WriteStep step) {
    if (faultStep != step) return 0;
    faultStep = WriteStep::None;
    if (faultHolds) {
        faultHolds = false;
        ::raise(SIGSTOP);
        return 0;
    }
    return faultErrno;
}

void failIfInjected(WriteStep step, const std::string& path) {
    if (int fault = injectedFault(step)) throw SystemError(fault, path);
}

std::optional<int> armedFault(WriteStep step) {
    if (faultStep != step) return std::nullopt;
    return faultErrno;
}

void injectWriteFault(WriteStep step, int errorNumber) {
    faultStep = step;
    faultErrno = errorNumber;
    faultHolds = false;
}

void holdWriteAt(WriteStep step) {
    faultStep = step;
    faultHolds = true;
}

}  // namespace mj
