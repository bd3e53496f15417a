/*
 * One switch reduces an errno value to a small set of errors, and the other gives each error its
 * fixed text. Several errno values share one error, so the number cannot be recovered from the
 * result. Both functions return a result for every input, so callers need no failure path.
 */
#include "system/dos_error.h"

#include <cerrno>

namespace mj {

const char* dosErrorName(DosError error) {
    switch (error) {
        case DosError::FileNotFound:
            return "File not found";
        case DosError::PathNotFound:
            return "Path not found";
        case DosError::PathFileAccessError:
            return "Path/File access error";
        case DosError::PermissionDenied:
            return "Permission denied";
        case DosError::BadFileName:
            return "Bad file name";
        case DosError::TooManyFiles:
            return "Too many files";
        case DosError::InputPastEndOfFile:
            return "Input past end of file";
        case DosError::DiskFull:
            return "Disk full";
        case DosError::DiskNotReady:
            return "Disk not ready";
        case DosError::DiskMediaError:
            return "Disk-media error";
        case DosError::DeviceIoError:
            return "Device I/O error";
        case DosError::DeviceTimeout:
            return "Device timeout";
        case DosError::DeviceFault:
            return "Device fault";
        case DosError::OutOfPaper:
            return "Out of paper";
        case DosError::OutOfMemory:
            return "Out of memory";
        case DosError::IllegalFunctionCall:
            return "Illegal function call";
    }
    // Reached only by a value outside the enumerators, such as a cast integer.
    return "Illegal function call";
}

DosError dosErrorFromErrno(int errorNumber) {
    switch (errorNumber) {
        // ENOENT also covers a missing directory in the path; ENOTDIR below means a path component
        // exists but is no directory.
        case ENOENT:
            return DosError::FileNotFound;
        case ENOTDIR:
            return DosError::PathNotFound;
        case EACCES:
        case EPERM:
            return DosError::PermissionDenied;
        case EROFS:
        case EISDIR:
        case EINVAL:
        case ETXTBSY:
        case EBUSY:
        case ELOOP:
        case EEXIST:
            return DosError::PathFileAccessError;
        case ENAMETOOLONG:
        case EILSEQ:
            return DosError::BadFileName;
        case EMFILE:
        case ENFILE:
            return DosError::TooManyFiles;
        // A used-up quota and a file at its size limit count as a full disk too, though the device
        // may have room left.
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
            return DosError::DiskFull;
        case ENOMEDIUM:
            return DosError::DiskNotReady;
        case EMEDIUMTYPE:
            return DosError::DiskMediaError;
        case EIO:
            return DosError::DeviceIoError;
        case ETIMEDOUT:
            return DosError::DeviceTimeout;
        case ENODEV:
        case ENXIO:
            return DosError::DeviceFault;
        case ENOMEM:
            return DosError::OutOfMemory;
        default:
            // Takes 0 as well, so call this only after a failure, with errno read before another
            // call can change it. An unlisted value such as EPIPE also ends here.
            return DosError::PathFileAccessError;
    }
}

}  // namespace mj
