/*
 * Lists a zip archive's entries, judges each entry as it is listed, and streams the content of
 * those found without fault. Opening records the file's stamp and gives libzip a callback source,
 * so libzip's reads all go through one descriptor and compare the stamp first. libzip keeps a raw
 * pointer to that source, which therefore has to outlive libzip's handle; closing, moving and
 * destroying the archive keep to that order. A stream in turn points back to its archive object,
 * which must stay in place and open until the stream has been read. When the file has changed,
 * that reason takes precedence over whatever libzip reports.
 */
#include "files/zip_archive.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <zip.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

#include "system/system_error.h"

namespace mj {

namespace {

// libzip, loaded when the first archive is opened rather than when the program starts: most
// folders hold no archive, and a start-up then neither maps libzip nor the libraries it needs
// (a cryptography library among them), which a cold start-up would read from disk.
#define MJ_LIBZIP_FUNCTIONS(F)          \
    F(zip_compression_method_supported) \
    F(zip_discard)                      \
    F(zip_error_code_system)            \
    F(zip_error_code_zip)               \
    F(zip_error_fini)                   \
    F(zip_error_init)                   \
    F(zip_error_set)                    \
    F(zip_error_strerror)               \
    F(zip_error_to_data)                \
    F(zip_fclose)                       \
    F(zip_file_get_error)               \
    F(zip_file_get_external_attributes) \
    F(zip_fopen_index)                  \
    F(zip_fread)                        \
    F(zip_get_error)                    \
    F(zip_get_num_entries)              \
    F(zip_open_from_source)             \
    F(zip_source_free)                  \
    F(zip_source_function_create)       \
    F(zip_source_make_command_bitmap)   \
    F(zip_source_seek_compute_offset)   \
    F(zip_stat_index)                   \
    F(zip_stat_init)

// One pointer per name in the list above, typed from zip.h, so a call through it is checked like a
// direct one. decltype does not evaluate its operand, so nothing here needs libzip at link time. A
// function must be in the list before it can be called.
struct Libzip {
#define MJ_LIBZIP_POINTER(name) decltype(&::name) name = nullptr;
    MJ_LIBZIP_FUNCTIONS(MJ_LIBZIP_POINTER)
#undef MJ_LIBZIP_POINTER
};

// The library once loaded, or why it could not be.
struct LoadedLibzip {
    // Set only when every function was found; otherwise it stays empty and `failure` says why.
    std::optional<Libzip> library;
    std::string failure;
};

LoadedLibzip loadLibzip() {
    LoadedLibzip loaded;
    // Kept for the process: its functions are called until the end.
    void* handle = ::dlopen(MAPJUMPER_LIBZIP_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        // dlerror may return null, in which case the library's name stands in so that the message
        // is not empty.
        const char* why = ::dlerror();
        loaded.failure = why != nullptr ? why : MAPJUMPER_LIBZIP_SONAME;
        return loaded;
    }
    Libzip library;
// Expanded once per function. The return leaves loadLibzip at the first missing name with
// `library` still unset, so a partly filled table is never handed out.
#define MJ_LIBZIP_LOAD(name)                                                    \
    library.name = reinterpret_cast<decltype(&::name)>(::dlsym(handle, #name)); \
    if (library.name == nullptr) {                                              \
        loaded.failure = MAPJUMPER_LIBZIP_SONAME " has no " #name;              \
        return loaded;                                                          \
    }
    MJ_LIBZIP_FUNCTIONS(MJ_LIBZIP_LOAD)
#undef MJ_LIBZIP_LOAD
    loaded.library = library;
    return loaded;
}

// The static is initialised once, even with several threads calling. A failed load is remembered
// too: later archives get the same reason without another attempt.
const LoadedLibzip& loadedLibzip() {
    static const LoadedLibzip loaded = loadLibzip();
    return loaded;
}

// The library, which ZipArchive::open made sure of before anything else calls it.
const Libzip& libzip() {
    // Dereferencing an empty optional is undefined, so this must not be reached after a failed
    // load.
    return *loadedLibzip().library;
}

// Builds the error but does not throw it; the callers do.
SystemError refusal(const std::string& file, std::string reason) {
    SystemError error(DosError::PathFileAccessError, file);
    error.setDetail(std::move(reason));
    return error;
}

// Takes an unsigned char so that UTF-8 bytes from 0x80 up are not negative, which would make them
// pass for control bytes where char is signed.
bool isControl(unsigned char c) {
    return c < 0x20 || c == 0x7f;
}

}  // namespace

// The switch has no default, so a compiler can warn when a new fault lacks a text. The 1 GiB and
// the 100 are the defaults of ZipLimits written out, and have to follow them.
std::string_view memberFaultText(MemberFault fault) {
    switch (fault) {
        case MemberFault::None:
            return "";
        case MemberFault::UnsafeName:
            return "its name leaves the archive";
        case MemberFault::NotAFile:
            return "it is a link or a device, not a file";
        case MemberFault::Encrypted:
            return "it is encrypted";
        case MemberFault::Unsupported:
            return "it is packed by a method this system cannot unpack";
        case MemberFault::TooLarge:
            return "it unpacks to more than 1 GiB";
        case MemberFault::Bomb:
            return "it unpacks to more than 100 times its size (a zip bomb)";
    }
    return "";
}

// Splits the name at each "/" and judges the steps one by one. "maps/../x" fails at "..", and
// "a//b" fails because its empty step ends at 2, not at the name's length 4. "maps/" passes: its
// last step is empty but ends at 5, the length.
MemberFault nameFault(std::string_view name) {
    if (name.empty() || name.front() == '/') return MemberFault::UnsafeName;
    if (name.size() >= 2 && name[1] == ':') return MemberFault::UnsafeName;  // C:x.wad
    std::size_t start = 0;
    // `<=` lets the loop visit the empty step after a trailing slash; find and substr both accept
    // a start equal to the size.
    while (start <= name.size()) {
        std::size_t end = name.find('/', start);
        if (end == std::string_view::npos) end = name.size();
        std::string_view step = name.substr(start, end - start);
        // An empty step is allowed only as a directory's trailing slash.
        if ((step.empty() && end != name.size()) || step == "." || step == "..") {
            return MemberFault::UnsafeName;
        }
        start = end + 1;
    }
    for (unsigned char c : name) {
        if (c == '\\' || isControl(c)) return MemberFault::UnsafeName;
    }
    return MemberFault::None;
}

// The ratio is an integer division: with the default limits, 2,000,000 bytes packed into 20,000
// give 100 and are a Bomb, while packed into 20,001 they give 99 and pass. A packed size of 0 is
// tested first, which also avoids dividing by zero. Sizes up to `ratioFrom` are not tested for
// their ratio.
MemberFault sizeFault(std::uint64_t size, std::uint64_t packedSize, const ZipLimits& limits) {
    if (size > limits.memberSize) return MemberFault::TooLarge;
    if (size > limits.ratioFrom && (packedSize == 0 || size / packedSize >= limits.ratio)) {
        return MemberFault::Bomb;
    }
    return MemberFault::None;
}

// The view points into `name`, so it lasts only as long as that string is unchanged. A directory
// such as "maps/" gives an empty view.
std::string_view ZipMember::baseName() const {
    std::string_view all = name;
    std::size_t slash = all.rfind('/');
    return slash == std::string_view::npos ? all : all.substr(slash + 1);
}

// What libzip reads the archive through: the one descriptor opened and checked, by offset,
// each read also checking that the file has not changed since it was opened.
struct ZipArchive::Source {
    // Needs libzip loaded already. It leaves `stamp` unset: the caller must fill that in before
    // libzip gets this source.
    explicit Source(const std::string& path) : file(path) { libzip().zip_error_init(&error); }
    ~Source() { libzip().zip_error_fini(&error); }
    // Not copyable, because libzip holds this object's address and `error` is to be released once.
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;

    // A stamp that cannot be taken counts as a change. `changed` is never reset, so one mismatch
    // condemns this source even if a later stamp matches again.
    bool unchanged() {
        std::optional<FileStamp> now = fileStampOf(file.descriptor());
        if (!now || !(*now == stamp)) changed = true;
        return !changed;
    }

    // libzip calls this with `state` set to the Source given in openLibzip. A failure is returned
    // as -1 with its cause left in `error`, which libzip then fetches with ZIP_SOURCE_ERROR.
    static zip_int64_t callback(void* state, void* data, zip_uint64_t length,
                                zip_source_cmd_t command) {
        auto& self = *static_cast<Source*>(state);
        switch (command) {
            case ZIP_SOURCE_OPEN:
                self.offset = 0;
                return 0;
            // Nothing is released here: the Source belongs to the ZipArchive, not to libzip.
            case ZIP_SOURCE_CLOSE:
            case ZIP_SOURCE_FREE:
                return 0;
            case ZIP_SOURCE_READ: {
                if (!self.unchanged()) {
                    libzip().zip_error_set(&self.error, ZIP_ER_CHANGED, 0);
                    return -1;
                }
                // Reads are cut at the recorded size: with 1000 bytes, offset 900 and length 512,
                // `count` is 100. The comparison keeps the unsigned subtraction from wrapping, and
                // at the end the result 0 tells libzip there is no more.
                std::uint64_t left =
                    self.offset < self.stamp.size ? self.stamp.size - self.offset : 0;
                std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(length, left));
                // An exception must not unwind through libzip's C code, so it becomes an error
                // code here, with the errno kept for openLibzip to report.
                try {
                    std::size_t got =
                        self.file.readAt(self.offset, static_cast<char*>(data), count);
                    if (got < count) {  // the file shrank since it was opened
                        self.changed = true;
                        libzip().zip_error_set(&self.error, ZIP_ER_CHANGED, 0);
                        return -1;
                    }
                    self.offset += got;
                    return static_cast<zip_int64_t>(got);
                } catch (const SystemError& failure) {
                    libzip().zip_error_set(&self.error, ZIP_ER_READ, failure.errorNumber());
                    return -1;
                }
            }
            case ZIP_SOURCE_SEEK: {
                // libzip's helper decodes the seek request in `data` and checks the target against
                // the size, setting `error` itself when it is out of range.
                zip_int64_t to = libzip().zip_source_seek_compute_offset(
                    self.offset, self.stamp.size, data, length, &self.error);
                if (to < 0) return -1;
                self.offset = static_cast<std::uint64_t>(to);
                return 0;
            }
            case ZIP_SOURCE_TELL:
                return static_cast<zip_int64_t>(self.offset);
            case ZIP_SOURCE_STAT: {
                if (length < sizeof(zip_stat_t)) {
                    libzip().zip_error_set(&self.error, ZIP_ER_INVAL, 0);
                    return -1;
                }
                auto* st = static_cast<zip_stat_t*>(data);
                // The init clears the valid bits, so only the two fields filled in below are
                // announced.
                libzip().zip_stat_init(st);
                st->size = self.stamp.size;
                st->mtime = static_cast<time_t>(self.stamp.modifiedSeconds);
                st->valid |= ZIP_STAT_SIZE | ZIP_STAT_MTIME;
                return sizeof(zip_stat_t);
            }
            case ZIP_SOURCE_ERROR:
                return libzip().zip_error_to_data(&self.error, data, length);
            case ZIP_SOURCE_SUPPORTS:
                // The list ends at -1. It names no writing command, and a command added to the
                // switch must be added here too for libzip to know of it.
                return libzip().zip_source_make_command_bitmap(
                    ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                    ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL,
                    ZIP_SOURCE_SUPPORTS, -1);
            default:
                libzip().zip_error_set(&self.error, ZIP_ER_OPNOTSUPP, 0);
                return -1;
        }
    }

    InputFile file;
    // The state the file had when opened, which each read is compared with and which bounds reads
    // and seeks.
    FileStamp stamp;
    std::uint64_t offset = 0;
    zip_error_t error;
    // Kept apart from `error` so that openLibzip and openMember can report the change itself
    // rather than libzip's view of it.
    bool changed = false;
};

// Returns a handle that the caller must discard, and that keeps calling into `source` until then.
zip* ZipArchive::openLibzip(Source& source, const std::string& path) {
    zip_error_t error;
    libzip().zip_error_init(&error);
    zip_source_t* zipSource =
        libzip().zip_source_function_create(&Source::callback, &source, &error);
    if (!zipSource) {
        libzip().zip_error_fini(&error);
        throw SystemError(ENOMEM, path);
    }
    zip* opened = libzip().zip_open_from_source(zipSource, ZIP_RDONLY, &error);
    if (!opened) {
        // zip_open_from_source takes over the zip source only when it succeeds; after a failure it
        // is still ours to free.
        libzip().zip_source_free(zipSource);
        // The text is copied into a string before zip_error_fini, which releases what
        // zip_error_strerror may point to.
        std::string reason = source.changed
                                 ? "it changed while it was read"
                                 : std::string("libzip: ") + libzip().zip_error_strerror(&error);
        const int code = libzip().zip_error_code_zip(&error);
        const int system = libzip().zip_error_code_system(&error);
        libzip().zip_error_fini(&error);
        // A failed read of the file keeps its own errno, such as EIO; any other failure is a
        // refusal of the archive's content.
        if (!source.changed && code == ZIP_ER_READ && system != 0) {
            throw SystemError(system, path).setDetail(reason);
        }
        throw refusal(path, reason);
    }
    libzip().zip_error_fini(&error);
    return opened;
}

ZipArchive ZipArchive::open(const std::string& path, const ZipLimits& limits) {
    // Comes first because the constructor of Source already calls libzip.
    if (!loadedLibzip().library) {
        throw refusal(path, "libzip cannot be loaded: " + loadedLibzip().failure);
    }
    ZipArchive archive;
    archive.path_ = path;
    archive.limits_ = limits;
    archive.source_ = std::make_unique<Source>(path);
    Source& source = *archive.source_;
    std::optional<FileStamp> stamp = fileStampOf(source.file.descriptor());
    if (!stamp) throw SystemError(errno, path);
    // The archive keeps its own copy, since reopen needs it after close has dropped the Source.
    source.stamp = archive.stamp_ = *stamp;

    char first[4] = {};
    // A file under four bytes gives a shorter view that equals neither word. The test is needed
    // because a zip's directory is found from the end of the file, so a WAD with a zip appended
    // would open as either.
    std::size_t got = source.file.readAt(0, first, sizeof first);
    std::string_view magic(first, got);
    if (magic == "IWAD" || magic == "PWAD") {
        throw refusal(path, "it is a WAD and a zip");
    }
    // From here on a throw is cleaned up by the archive's destructor, which discards the handle.
    archive.archive_ = openLibzip(source, path);

    zip_int64_t count = libzip().zip_get_num_entries(archive.archive_, 0);
    // Tested before the reserve below, so that the archive's own count cannot demand an arbitrary
    // amount of memory. The sign is checked before the cast, which would turn -1 into a huge
    // number.
    if (count < 0 || static_cast<std::uint64_t>(count) > limits.members) {
        throw refusal(path, "it holds more than " + std::to_string(limits.members) + " members");
    }
    archive.members_.reserve(static_cast<std::size_t>(count));
    for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
        zip_stat_t st;
        if (libzip().zip_stat_index(archive.archive_, i, 0, &st) != 0 ||
            !(st.valid & ZIP_STAT_NAME)) {
            throw refusal(
                path, std::string("libzip: ") +
                          libzip().zip_error_strerror(libzip().zip_get_error(archive.archive_)));
        }
        ZipMember member;
        member.index = i;
        member.name = st.name;
        member.size = st.size;
        member.packedSize = st.comp_size;
        member.crc = st.crc;
        member.directory = !member.name.empty() && member.name.back() == '/';
        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        libzip().zip_file_get_external_attributes(archive.archive_, i, 0, &system, &attributes);
        // Archives made on Unix keep the file mode in the upper 16 bits: 0xA1FF0000 gives 0120777,
        // whose type bits are those of a symbolic link. A type of 0 means none was recorded and is
        // accepted.
        const mode_t type = static_cast<mode_t>(attributes >> 16) & S_IFMT;
        member.fault = nameFault(member.name);
        // The branch is empty on purpose: a name fault stands, and the remaining tests are
        // skipped. A member carries only the first fault found.
        if (member.fault != MemberFault::None) {
        } else if (system == ZIP_OPSYS_UNIX && type != 0 && type != S_IFREG && type != S_IFDIR) {
            member.fault = MemberFault::NotAFile;
        } else if (st.encryption_method != ZIP_EM_NONE) {
            member.fault = MemberFault::Encrypted;
        } else if (!libzip().zip_compression_method_supported(st.comp_method, 0)) {
            member.fault = MemberFault::Unsupported;
        } else {
            member.fault = sizeFault(member.size, member.packedSize, limits);
        }
        // Faulty members are listed as well, so a member's place in the vector equals its `index`.
        archive.members_.push_back(std::move(member));
    }
    // Catches a change made during the listing, before anyone relies on the entries.
    archive.checkUnchanged();
    return archive;
}

// The handle goes before the Source it reads through. Closing twice does nothing more, as both are
// null by then.
void ZipArchive::close() {
    if (archive_) libzip().zip_discard(archive_);
    archive_ = nullptr;
    source_.reset();
}

// Does nothing when already open. The new source and handle are stored only after every step has
// succeeded, so a throw leaves the archive closed. `members_` is kept: an equal stamp means its
// indexes still apply.
void ZipArchive::reopen() {
    if (archive_) return;
    auto source = std::make_unique<Source>(path_);
    std::optional<FileStamp> stamp = fileStampOf(source->file.descriptor());
    if (!stamp) throw SystemError(errno, path_);
    if (!(*stamp == stamp_)) throw refusal(path_, "it changed since it was listed");
    source->stamp = stamp_;
    zip* opened = openLibzip(*source, path_);
    source_ = std::move(source);
    archive_ = opened;
}

// The Source lives on the heap, so moving the pointer leaves the address libzip knows unchanged.
// The handle is taken out of `other`, whose destructor would otherwise discard it too.
ZipArchive::ZipArchive(ZipArchive&& other) noexcept
    : path_(std::move(other.path_)),
      source_(std::move(other.source_)),
      archive_(std::exchange(other.archive_, nullptr)),
      stamp_(other.stamp_),
      limits_(other.limits_),
      members_(std::move(other.members_)) {}

ZipArchive& ZipArchive::operator=(ZipArchive&& other) noexcept {
    if (this != &other) {
        // The old handle must go before `source_` is assigned, which destroys the old Source.
        if (archive_) libzip().zip_discard(archive_);
        archive_ = std::exchange(other.archive_, nullptr);
        path_ = std::move(other.path_);
        source_ = std::move(other.source_);
        stamp_ = other.stamp_;
        limits_ = other.limits_;
        members_ = std::move(other.members_);
    }
    return *this;
}

ZipArchive::~ZipArchive() {
    // Runs before the members are destroyed, so the Source still exists while libzip lets go of
    // it.
    if (archive_) libzip().zip_discard(archive_);
}

const std::string& ZipArchive::path() const {
    return path_;
}

std::string ZipArchive::memberPath(const ZipMember& member) const {
    return path() + "/" + member.name;
}

// A closed archive has no Source and passes without a check.
void ZipArchive::checkUnchanged() const {
    if (source_ && !source_->unchanged()) throw refusal(path(), "it changed while it was read");
}

// Refuses a member with a fault first, then a directory, then a closed archive, so a fault is
// reported even when nothing is open.
ZipMemberStream ZipArchive::openMember(const ZipMember& member) const {
    const std::string name = memberPath(member);
    if (member.fault != MemberFault::None) {
        throw refusal(name, std::string(memberFaultText(member.fault)));
    }
    if (member.directory) throw SystemError(EISDIR, name);
    if (!archive_)
        throw SystemError(DosError::PathFileAccessError, path()).setDetail("it is closed");
    checkUnchanged();
    zip_file_t* file = libzip().zip_fopen_index(archive_, member.index, 0);
    if (!file) {
        // A change is blamed on the archive, any other failure on the member.
        if (source_->changed) throw refusal(path(), "it changed while it was read");
        throw refusal(name, std::string("libzip: ") +
                                libzip().zip_error_strerror(libzip().zip_get_error(archive_)));
    }
    return ZipMemberStream(*this, member, file);
}

ZipMemberStream::ZipMemberStream(const ZipArchive& archive, const ZipMember& member, zip_file* file)
    : archive_(&archive), member_(member), path_(archive.memberPath(member)), file_(file) {}

// The stream moved from has no file left: its destructor closes nothing and its read returns 0.
ZipMemberStream::ZipMemberStream(ZipMemberStream&& other) noexcept
    : archive_(other.archive_),
      member_(std::move(other.member_)),
      path_(std::move(other.path_)),
      file_(std::exchange(other.file_, nullptr)),
      done_(other.done_) {}

ZipMemberStream& ZipMemberStream::operator=(ZipMemberStream&& other) noexcept {
    if (this != &other) {
        if (file_) libzip().zip_fclose(file_);
        archive_ = other.archive_;
        member_ = std::move(other.member_);
        path_ = std::move(other.path_);
        file_ = std::exchange(other.file_, nullptr);
        done_ = other.done_;
    }
    return *this;
}

ZipMemberStream::~ZipMemberStream() {
    if (file_) libzip().zip_fclose(file_);
}

// checkUnchanged throws first if the file changed, so that a change is not reported as a corrupt
// member.
void ZipMemberStream::fail(const std::string& reason) {
    archive_->checkUnchanged();
    throw refusal(path_, reason);
}

// A member of 10 bytes read 4 at a time gives 4, 4, 2 and then 0. The checks at the end happen in
// that last call, so a caller must read on until 0 before relying on the content. An empty member
// goes straight to them.
std::size_t ZipMemberStream::read(char* buffer, std::size_t count) {
    if (!file_) return 0;
    if (done_ == member_.size) {
        // The entry's size is read: the member must end here, and libzip checks its CRC at
        // the end.
        char probe = 0;
        zip_int64_t more = libzip().zip_fread(file_, &probe, 1);
        if (more < 0)
            fail(std::string("libzip: ") +
                 libzip().zip_error_strerror(libzip().zip_file_get_error(file_)));
        if (more > 0) fail("it holds more bytes than its entry says");
        archive_->checkUnchanged();
        // Clears `file_` as it closes it, so later reads return 0 at once and the destructor does
        // not close it again.
        libzip().zip_fclose(std::exchange(file_, nullptr));
        return 0;
    }
    // Never asks for more than the entry promised, so the surplus is left for the probe above to
    // find. `count` must not be 0 before the end, as a read of no bytes counts as a member cut
    // short.
    count = static_cast<std::size_t>(std::min<std::uint64_t>(count, member_.size - done_));
    zip_int64_t got = libzip().zip_fread(file_, buffer, count);
    if (got < 0)
        fail(std::string("libzip: ") +
             libzip().zip_error_strerror(libzip().zip_file_get_error(file_)));
    if (got == 0) fail("it ends before the size its entry says");
    done_ += static_cast<std::uint64_t>(got);
    return static_cast<std::size_t>(got);
}

}  // namespace mj
