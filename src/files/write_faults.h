// Test seams of the writes: only tests and the files library's own sources include this.
#pragma once

namespace mj {

// Test seam: makes the next write fail at one step with the given errno. Open, Identity, Write,
// Flush, Rename and Directory are the steps of the atomic replace (creating the temporary
// file, giving it the old owner/group/mode/attributes, writing, flushing, renaming, flushing
// the directory); the Overwrite steps are those of the write in place (opening, copying the old
// content to the journal, writing, flushing, cutting to length); Restore makes that flush fail
// and then the write that puts the old content back; Attributes makes the copy of the
// extended attributes to the temporary file fail (the errno is not used: the write goes in
// place); InPlace is the next write into an InOutFile and
// InPlaceFlush its next flush; Finish (a point to hold at only) comes
// after a write in place, before its journal is removed.
enum class WriteStep {
    None,
    Open,
    Identity,
    Write,
    Flush,
    Rename,
    Directory,
    InPlace,
    InPlaceFlush,
    OverwriteOpen,
    OverwriteRead,
    OverwriteWrite,
    OverwriteFlush,
    OverwriteTruncate,
    Restore,
    Attributes,
    Finish,
};
void injectWriteFault(WriteStep step, int errorNumber);
// Test seam: makes the next write stop its process (SIGSTOP) where `step` would fail, so that
// a test can kill it at that point.
void holdWriteAt(WriteStep step);
}  // namespace mj
