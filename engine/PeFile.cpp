#include "engine/PeFile.h"

#include "engine/Journal.h"
#include "engine/MapGuard.h"
#include "engine/PeFormat.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>
#include <vector>

namespace vorlith {

namespace {
// Buffers from this size up are mapped from the page allocator directly.
constexpr size_t kMappedThreshold = 8u << 20;
constexpr size_t kHugePage = 2u << 20;
} // namespace

namespace {
std::atomic<uint64_t> g_mappedFileChanges{0};
} // namespace

uint64_t MappedFileChanges() {
    return g_mappedFileChanges.load();
}

void ImageBufferRelease::operator()(uint8_t* p) const {
    if (fd >= 0) changedOnDisk(); // counted in MappedFileChanges
    // The guard goes first: once the range is unmapped it may be reused.
    MapGuard::Release(guard);
    if (mapping)
        ::munmap(mapping, length);
    else
        delete[] p;
    if (fd >= 0) ::close(fd);
}

bool ImageBufferRelease::changedOnDisk() const {
    if (fd < 0) return false;
    struct stat st {};
    const bool changed = MapGuard::Lost(guard) || ::fstat(fd, &st) != 0 || st.st_size != fileSize ||
                         st.st_mtim.tv_sec != mtime || st.st_mtim.tv_nsec != mtimeNs;
    if (changed) ++g_mappedFileChanges;
    return changed;
}

ImageBuffer ImageBuffer::Allocate(size_t size, bool zeroed) {
    ImageBuffer b;
    if (size >= kMappedThreshold && size <= SIZE_MAX - 2 * kHugePage) {
        // Anonymous mappings are zero-filled. One huge page of slack lets the
        // block start on a huge-page boundary.
        const size_t length = (size + kHugePage - 1) / kHugePage * kHugePage + kHugePage;
        void* m = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (m != MAP_FAILED) {
            auto start = reinterpret_cast<uintptr_t>(m);
            auto* aligned = reinterpret_cast<uint8_t*>((start + kHugePage - 1) & ~uintptr_t(kHugePage - 1));
#ifdef MADV_HUGEPAGE
            ::madvise(aligned, length - (aligned - static_cast<uint8_t*>(m)), MADV_HUGEPAGE);
#endif
            b.m_data = std::unique_ptr<uint8_t[], Release>(aligned, Release{m, length});
            b.m_size = size;
        }
        return b;
    }
    // An empty file still gets a non-null block, of size 0.
    const size_t block = size ? size : 1;
    uint8_t* p = zeroed ? new (std::nothrow) uint8_t[block]() : new (std::nothrow) uint8_t[block];
    if (p) {
        b.m_data = std::unique_ptr<uint8_t[], Release>(p, Release{});
        b.m_size = size;
    }
    return b;
}

ImageBuffer ImageBuffer::Copy(const void* data, size_t size) {
    ImageBuffer b = Allocate(size, false);
    if (size && b.data()) std::memcpy(b.data(), data, size);
    return b;
}

namespace {

// The reasons a file cannot be taken in.
const char kCannotOpen[] = "Cannot open the file";
const char kCannotRead[] = "Cannot read the file";
const char kTooLarge[] = "The file is too large: files of 512 GiB or more are not supported";
const char kOutOfMemory[] = "Not enough memory to load the file";

// Opens a regular file no larger than an image may be, for reading. On
// success `fd` is open and `size` is the file's size.
Status OpenImageFile(const std::string& path, int& fd, size_t& size) {
    // Non-blocking, so that a FIFO or a device cannot stall the open; the
    // flag changes nothing for the regular files that are read.
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return Status::Failed(kCannotOpen);
    struct stat st {};
    const char* failure = nullptr;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        failure = kCannotOpen;
    else if (static_cast<uint64_t>(st.st_size) >= kMaxFileSize)
        failure = kTooLarge;
    if (failure) {
        ::close(fd);
        fd = -1;
        return Status::Failed(failure);
    }
    size = static_cast<size_t>(st.st_size);
    return Status::Ok();
}

} // namespace

Result<ImageBuffer> LoadFile(const std::string& path) {
    int fd = -1;
    size_t size = 0;
    if (Status opened = OpenImageFile(path, fd, size); !opened) return opened;
    ImageBuffer buffer = ImageBuffer::Allocate(size, false);
    if (!buffer.data()) {
        ::close(fd);
        return Result<ImageBuffer>::Failed(kOutOfMemory);
    }
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::read(fd, buffer.data() + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break; // error, or the file shrank under us
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    if (done != size) return Result<ImageBuffer>::Failed(kCannotRead);
    return buffer;
}

Result<ImageBuffer> MapFile(const std::string& path) {
    int fd = -1;
    size_t size = 0;
    if (Status opened = OpenImageFile(path, fd, size); !opened) return opened;
    struct stat st {};
    if (size == 0 || ::fstat(fd, &st) != 0) {
        ::close(fd);
        if (size != 0) return Result<ImageBuffer>::Failed(kCannotRead);
        ImageBuffer empty = ImageBuffer::Allocate(0, true);
        if (!empty.data()) return Result<ImageBuffer>::Failed(kOutOfMemory);
        return empty;
    }
    // Writable but private: an edit copies the page it touches, and the file
    // is never written through the mapping.
    void* m = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0);
    if (m == MAP_FAILED) {
        ::close(fd);
        return Result<ImageBuffer>::Failed(kCannotRead);
    }
    const int guard = MapGuard::Guard(m, size);
    if (guard < 0) {
        // No guard to be had: reading the file whole is as safe as before.
        ::munmap(m, size);
        ::close(fd);
        return LoadFile(path);
    }
    ImageBuffer b;
    // The file stays open so that ChangedOnDisk can look at it.
    b.m_data = std::unique_ptr<uint8_t[], ImageBuffer::Release>(
        static_cast<uint8_t*>(m),
        ImageBuffer::Release{m, size, guard, fd, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec});
    b.m_size = size;
    return b;
}

Result<ImageBuffer> OpenFile(const std::string& path) {
    // Below the line a read costs well under a millisecond and the image can
    // never change under the user; above it the read grows with the file
    // while a mapping reads only the pages looked at.
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && uint64_t(st.st_size) >= kMapFromSize)
        return MapFile(path);
    return LoadFile(path);
}

Result<ImageBuffer> MapFileForEditing(const std::string& path) {
    return MapFile(path);
}

Result<FileStamp> StampFile(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return Result<FileStamp>::Failed(kCannotOpen);
    return FileStamp{uint64_t(st.st_dev), uint64_t(st.st_ino), uint64_t(st.st_size),
                     int64_t(st.st_mtim.tv_sec), int64_t(st.st_mtim.tv_nsec)};
}

namespace {

std::string FolderOf(const std::string& path) {
    const std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Writes the pieces to a new temporary file beside `path`, with the
// permissions of the file it will replace; `flush` syncs it to disk. On
// failure nothing is left behind. Empty on success, else what failed.
std::string WriteTemporary(const std::string& path, const std::vector<FilePiece>& pieces, bool flush,
                           std::string& temporary) {
    const std::string dir = FolderOf(path);
    temporary = dir + "/.vorlith-save-XXXXXX";
    int fd = ::mkstemp(temporary.data());
    if (fd < 0) return "Cannot create a temporary file in " + dir + ": " + std::strerror(errno);
    struct stat st {};
    ::fchmod(fd, ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644);
    auto fail = [&](const std::string& what, int error) {
        ::close(fd);
        ::unlink(temporary.c_str());
        return what + path + ": " + std::strerror(error);
    };
    for (const FilePiece& piece : pieces) {
        size_t done = 0;
        while (done < piece.size) {
            ssize_t n = ::write(fd, piece.data + done, piece.size - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return fail("Cannot write ", n < 0 ? errno : ENOSPC);
            done += static_cast<size_t>(n);
        }
    }
    if (flush && ::fsync(fd) != 0) return fail("Cannot write ", errno);
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        return "Cannot write " + path + ": " + std::strerror(error);
    }
    return {};
}

std::string RenameOver(const std::string& temporary, const std::string& path) {
    if (::rename(temporary.c_str(), path.c_str()) == 0) return {};
    const std::string why = std::strerror(errno);
    ::unlink(temporary.c_str());
    return "Cannot replace " + path + ": " + why;
}

// Flushes the file systems that hold `dirs`, each once: every file written
// there so far. 0 on success, else the error.
int SyncFileSystems(const std::vector<std::string>& dirs) {
    std::unordered_set<std::string> seen;
    std::unordered_set<dev_t> devices;
    int error = 0;
    for (const std::string& dir : dirs) {
        if (!seen.insert(dir).second) continue;
        const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        struct stat st {};
        if (fd < 0 || ::fstat(fd, &st) != 0) {
            error = errno;
        } else if (devices.insert(st.st_dev).second && ::syncfs(fd) != 0) {
            error = errno;
        }
        if (fd >= 0) ::close(fd);
    }
    return error;
}

} // namespace

Status WriteFileSafely(const std::string& path, const std::vector<FilePiece>& pieces) {
    std::string temporary;
    std::string why = WriteTemporary(path, pieces, true, temporary);
    if (why.empty()) why = RenameOver(temporary, path);
    return why.empty() ? Status::Ok() : Status::Failed(std::move(why));
}

Status WriteFileSafely(const std::string& path, const uint8_t* data, size_t size) {
    return WriteFileSafely(path, std::vector<FilePiece>{{data, size}});
}

namespace {

// Writes all of [data, data + size) at `offset`; false, with errno set, when
// it cannot.
bool WriteAllAt(int fd, const uint8_t* data, size_t size, off_t offset) {
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::pwrite(fd, data + done, size - done, offset + off_t(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = ENOSPC;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

} // namespace

Status WriteImageCopy(const std::string& path, const PeFile& pe, const std::string& source,
                      const FileStamp& stamp) {
    // The image was mapped from `source`: once that file changed, the pages
    // read before and after the change may disagree, and nothing of it can
    // be trusted.
    const Result<FileStamp> now = StampFile(source);
    if (!now || !(*now == stamp))
        return Status::Failed(source + " changed while it was being edited; nothing was written");
    // What the journal says was written since the open; a step that replaced
    // or resized the image, or a history that lost its oldest steps, leaves
    // only the whole image to write.
    std::vector<Journal::Range> written;
    if (!pe.GetJournal().ChangedSinceSaved(written) || now->size != pe.GetSize() ||
        std::any_of(written.begin(), written.end(),
                    [](const Journal::Range& r) { return r.size == kNowhere; }))
        return WriteFileSafely(path, pe.GetBuffer(), pe.GetSize());
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (in < 0) return WriteFileSafely(path, pe.GetBuffer(), pe.GetSize());
    struct stat target {};
    const bool replaces = ::stat(path.c_str(), &target) == 0;
    // An empty temporary file with the permissions of the one it replaces.
    std::string temporary;
    if (std::string why = WriteTemporary(path, {}, false, temporary); !why.empty()) {
        ::close(in);
        return Status::Failed(std::move(why));
    }
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    auto fail = [&](int error) {
        if (fd >= 0) ::close(fd);
        ::unlink(temporary.c_str());
        return Status::Failed("Cannot write " + path + ": " + std::strerror(error));
    };
    if (fd < 0) {
        const int error = errno;
        ::close(in);
        return fail(error);
    }
    // The bytes as they were, copied by the system; where it cannot copy
    // between these files, the rest is written from memory.
    const size_t size = pe.GetSize();
    loff_t from = 0, to = 0;
    while (size_t(to) < size) {
        ssize_t n = ::copy_file_range(in, &from, fd, &to, size - size_t(to), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
    }
    ::close(in);
    if (size_t(to) < size && !WriteAllAt(fd, pe.GetBuffer() + to, size - size_t(to), to)) return fail(errno);
    // Then what changed.
    for (const Journal::Range& r : written)
        if (r.size && !WriteAllAt(fd, pe.GetBuffer() + r.at, size_t(r.size), off_t(r.at))) return fail(errno);
    // A new file holds nothing to lose before it is complete; a file it
    // replaces is kept until the new one is on the disk.
    if (replaces && ::fsync(fd) != 0) return fail(errno);
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        return Status::Failed("Cannot write " + path + ": " + std::strerror(error));
    }
    std::string why = RenameOver(temporary, path);
    return why.empty() ? Status::Ok() : Status::Failed(std::move(why));
}

FileBatch::~FileBatch() {
    for (const Pending& p : m_pending)
        ::unlink(p.temporary.c_str());
}

Status FileBatch::Add(const std::string& path, const std::vector<FilePiece>& pieces) {
    Pending p{path, {}};
    std::string why = WriteTemporary(path, pieces, false, p.temporary);
    if (!why.empty()) return Status::Failed(std::move(why));
    m_pending.push_back(std::move(p));
    return Status::Ok();
}

std::vector<Status> FileBatch::Commit() {
    std::vector<Pending> pending = std::move(m_pending);
    m_pending.clear();
    std::vector<std::string> dirs;
    std::vector<Status> results;
    for (const Pending& p : pending)
        dirs.push_back(FolderOf(p.path));
    // Every file's data on disk before the first target changes.
    const int error = SyncFileSystems(dirs);
    for (const Pending& p : pending) {
        if (error != 0) {
            ::unlink(p.temporary.c_str());
            results.push_back(Status::Failed("Cannot write " + p.path + ": " + std::strerror(error)));
        } else {
            std::string why = RenameOver(p.temporary, p.path);
            results.push_back(why.empty() ? Status::Ok() : Status::Failed(std::move(why)));
        }
    }
    // And the renames.
    if (error == 0) SyncFileSystems(dirs);
    return results;
}

PeFile::PeFile() : m_journal(std::make_unique<Journal>()) {}

PeFile::~PeFile() = default;

void PeFile::dropDerived(Pos at) const {
    ++m_generation;
    for (DerivedData& d : m_derived)
        if (at == 0 || at < d.watchEnd) {
            d.data.store(nullptr, std::memory_order_release);
            d.owner.reset();
            d.watchEnd = 0;
        }
}

uint32_t ReadLfanew(const uint8_t* data, uint64_t size) {
    uint32_t v = 0;
    for (uint64_t i = 0; i < 4 && kLfanewOffset + i < size; ++i)
        v |= uint32_t(data[kLfanewOffset + i]) << (8 * i);
    return v;
}

std::string WhyNotAnImage(const uint8_t* data, uint64_t size) {
    if (size >= kMaxFileSize) return "the file is 512 GiB or larger";
    // DOS accepted its signature either way round; so do loaders.
    const uint16_t dos = size >= 2 && data ? uint16_t(data[0] | data[1] << 8) : 0;
    if (dos != kDosSignature && dos != uint16_t(kDosSignature >> 8 | kDosSignature << 8))
        return "the file does not start with the DOS signature \"MZ\"";
    if (size <= kLfanewOffset)
        return "the file is " + std::to_string(size) + " bytes long, too short to hold e_lfanew at offset 60";
    const uint64_t lfanew = ReadLfanew(data, size);
    if (lfanew > size || size - lfanew < kNtSignatureSize)
        return "e_lfanew points to offset " + std::to_string(lfanew) + ", past the end of the file (" +
               std::to_string(size) + " bytes)";
    const uint32_t nt = uint32_t(data[lfanew]) | uint32_t(data[lfanew + 1]) << 8 |
                        uint32_t(data[lfanew + 2]) << 16 | uint32_t(data[lfanew + 3]) << 24;
    if (nt != kNtSignature)
        return "there is no \"PE\" signature at offset " + std::to_string(lfanew) + ", where e_lfanew points";
    return {};
}

bool PeFile::HasSignatures(const ImageBuffer& buffer) {
    if (buffer.data() == nullptr) return false;
    return WhyNotAnImage(buffer.data(), buffer.size()).empty();
}

bool PeFile::TouchesSignatures(Pos at, uint64_t n) const {
    if (!IsAttached()) return true;
    const Pos lfanew = GetLfanew();
    auto overlaps = [&](Pos from, uint64_t length) { return at < from + length && from < at + n; };
    return n && (overlaps(0, sizeof kDosSignature) || overlaps(kLfanewOffset, sizeof(uint32_t)) ||
                 overlaps(lfanew, kNtSignatureSize));
}

bool PeFile::Attach(ImageBuffer&& buffer) {
    if (!HasSignatures(buffer)) return false;
    dropDerived();
    m_size = buffer.size();
    m_buffer = std::move(buffer);
    touch();
    m_journal->Reset();
    m_journal->m_saved = m_journal->m_state;
    return true;
}

bool PeFile::ReplaceBuffer(ImageBuffer&& buffer) {
    if (!HasSignatures(buffer)) return false;
    dropDerived();
    const bool implicit = m_journal->beginWrite();
    Journal::Change c;
    c.kind = Journal::Change::Buffer;
    c.otherSize = m_size;
    c.other = std::move(m_buffer);
    m_size = buffer.size();
    m_buffer = std::move(buffer);
    touch();
    m_journal->add(std::move(c));
    if (implicit) m_journal->end();
    return true;
}

ImageBuffer PeFile::Detach() {
    // A shortened image is handed over at its new size; the block keeps its
    // allocation.
    dropDerived();
    ImageBuffer b = std::move(m_buffer);
    if (b.m_size > m_size) b.m_size = m_size;
    m_size = 0;
    touch();
    m_journal->Reset();
    return b;
}

bool PeFile::Truncate(uint64_t newSize) {
    if (newSize > m_size) return false;
    dropDerived();
    const bool implicit = m_journal->beginWrite();
    Journal::Change c;
    c.kind = Journal::Change::Size;
    c.oldSize = m_size;
    c.newSize = newSize;
    m_size = newSize;
    touch();
    m_journal->add(std::move(c));
    if (implicit) m_journal->end();
    return true;
}

bool PeFile::IsModified() const {
    return !m_journal->AtSavedState();
}

void PeFile::SetModified(bool modified) {
    if (modified)
        m_journal->MarkUnsaved();
    else
        m_journal->MarkSaved();
}

void PeFile::touch() {
    static std::atomic<uint64_t> next{1};
    m_revision = next.fetch_add(1, std::memory_order_relaxed);
}

void PeFile::recordBytes(Pos at, const void* src, uint8_t fill, uint64_t n) {
    if (n) touch();
    if (!m_journal->recording() || n == 0) return;
    Journal::Change c;
    c.at = at;
    const uint8_t* here = m_buffer.data() + at;
    c.before.assign(here, here + n);
    if (src) {
        const auto* s = static_cast<const uint8_t*>(src);
        c.after.assign(s, s + n);
    } else {
        c.after.assign(static_cast<size_t>(n), fill);
    }
    m_journal->add(std::move(c));
}

bool PeFile::Undo() {
    Journal& j = *m_journal;
    if (!j.CanUndo() || !IsAttached()) return false;
    dropDerived();
    Journal::Step step = std::move(j.m_undo.back());
    j.m_undo.pop_back();
    for (auto c = step.changes.rbegin(); c != step.changes.rend(); ++c) {
        switch (c->kind) {
        case Journal::Change::Bytes:
            std::memcpy(m_buffer.data() + c->at, c->before.data(), c->before.size());
            break;
        case Journal::Change::Size:
            m_size = c->oldSize;
            break;
        case Journal::Change::Buffer:
            std::swap(m_buffer, c->other);
            std::swap(m_size, c->otherSize);
            break;
        }
    }
    j.m_state = j.m_undo.empty() ? j.m_base : j.m_undo.back().id;
    j.m_redo.push_back(std::move(step));
    j.m_nextMergeKey = 0;
    touch();
    j.notify();
    return true;
}

bool PeFile::Redo() {
    Journal& j = *m_journal;
    if (!j.CanRedo() || !IsAttached()) return false;
    dropDerived();
    Journal::Step step = std::move(j.m_redo.back());
    j.m_redo.pop_back();
    for (Journal::Change& c : step.changes) {
        switch (c.kind) {
        case Journal::Change::Bytes:
            std::memcpy(m_buffer.data() + c.at, c.after.data(), c.after.size());
            break;
        case Journal::Change::Size:
            m_size = c.newSize;
            break;
        case Journal::Change::Buffer:
            std::swap(m_buffer, c.other);
            std::swap(m_size, c.otherSize);
            break;
        }
    }
    j.m_state = step.id;
    j.m_undo.push_back(std::move(step));
    j.m_nextMergeKey = 0;
    touch();
    j.notify();
    return true;
}

bool PeFile::ReadBuffer(Pos src, void* dst, uint64_t n) const {
    if (!IsAttached() || !IsInBuffer(src, n)) return false;
    if (n) std::memmove(dst, m_buffer.data() + src, static_cast<size_t>(n));
    return true;
}

bool PeFile::WriteBuffer(Pos dst, const void* src, uint64_t n) {
    if (!IsAttached() || !IsInBuffer(dst, n)) return false;
    if (n) dropDerived(dst);
    const bool implicit = m_journal->beginWrite();
    recordBytes(dst, src, 0, n);
    // memmove: layout operations shift blocks of the image onto itself.
    if (n) std::memmove(m_buffer.data() + dst, src, static_cast<size_t>(n));
    if (implicit) m_journal->end();
    return true;
}

bool PeFile::FillBuffer(Pos dst, uint8_t value, uint64_t n) {
    if (!IsAttached() || !IsInBuffer(dst, n)) return false;
    if (n) dropDerived(dst);
    const bool implicit = m_journal->beginWrite();
    recordBytes(dst, nullptr, value, n);
    if (n) std::memset(m_buffer.data() + dst, value, static_cast<size_t>(n));
    if (implicit) m_journal->end();
    return true;
}

bool PeFile::ReadU16(Pos p, uint16_t& v) const {
    uint8_t b[2];
    if (!ReadBuffer(p, b, 2)) return false;
    v = static_cast<uint16_t>(b[0] | b[1] << 8);
    return true;
}

bool PeFile::ReadU32(Pos p, uint32_t& v) const {
    uint8_t b[4];
    if (!ReadBuffer(p, b, 4)) return false;
    v = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
        static_cast<uint32_t>(b[3]) << 24;
    return true;
}

bool PeFile::ReadU64(Pos p, uint64_t& v) const {
    uint32_t lo, hi;
    if (!ReadU32(p, lo) || !ReadU32(p + 4, hi)) return false;
    v = static_cast<uint64_t>(hi) << 32 | lo;
    return true;
}

bool PeFile::WriteU16(Pos p, uint16_t v) {
    uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
    return WriteBuffer(p, b, 2);
}

bool PeFile::WriteU32(Pos p, uint32_t v) {
    uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                    static_cast<uint8_t>(v >> 24)};
    return WriteBuffer(p, b, 4);
}

bool PeFile::ReadString(Pos src, std::string& dst, size_t limit) const {
    dst.clear();
    if (!IsAttached() || src > m_size) return false;
    const uint8_t* b = m_buffer.data();
    for (uint64_t i = 0;; ++i) {
        if (limit != 0 && i == limit - 1) return true;
        if (src + i >= m_size) return false;
        uint8_t c = b[src + i];
        if (c == 0) return true;
        dst.push_back(static_cast<char>(c));
    }
}

bool PeFile::ReadHintName(Pos src, uint16_t& hint, std::string& name) const {
    if (!ReadU16(src, hint)) return false;
    return ReadString(src + kHintSize, name);
}

bool PeFile::ReadUnicodeString(Pos src, std::u16string& dst) const {
    uint16_t count;
    if (!ReadU16(src, count)) return false;
    if (!IsInBuffer(src + 2, 2ull * count)) return false;
    dst.assign(count, u'\0');
    const uint8_t* b = m_buffer.data() + src + 2;
    for (uint16_t i = 0; i < count; ++i)
        dst[i] = static_cast<char16_t>(b[2 * i] | b[2 * i + 1] << 8);
    return true;
}

uint32_t PeFile::GetStringRoom(Pos p) const {
    uint32_t k = 0;
    bool seenZero = false;
    for (;; ++k) {
        uint8_t c;
        // At the end of the buffer the bytes walked are all the room there is,
        // less one for the terminator of the replacement.
        if (!ReadU8(p + k, c)) return k ? k - 1 : 0;
        if (c == 0) {
            seenZero = true;
        } else if (seenZero) {
            return k - 1;
        }
    }
}

Status PeFile::WriteToFile(const std::string& path, Pos p, uint64_t n) const {
    if (!IsAttached() || !IsInBuffer(p, n)) return Status::Failed("the range lies outside the image");
    return WriteFileSafely(path, m_buffer.data() + p, static_cast<size_t>(n));
}

} // namespace vorlith
