// The image engine object: one PE file as it lies on disk, in one buffer, with
// bounds-checked access. Everything that reads or writes image bytes goes
// through ReadBuffer, WriteBuffer and FillBuffer. The buffer of a large file
// is a private copy-on-write mapping of it: pages nobody looks at are never
// read, and an edit copies only the pages it touches.
#pragma once

#include "engine/Status.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vorlith {

// Positions are file offsets into the buffer. They stay valid when a layout
// operation replaces the buffer, and 64 bits wide so that offset arithmetic on
// 32-bit values read from the file can never wrap.
using Pos = uint64_t;

// The one "no position": what the engine answers for an address that lies in
// no section, a structure that is absent or cannot be found, and position
// arithmetic that runs past any image. It is beyond every buffer (files are
// smaller than kMaxFileSize), so every read and write through it fails, and so
// does one through it plus any offset taken from the file: a position can be
// passed on and added to without a check at every step, and pages show "N/A"
// for it. A single value rather than std::optional<Pos> for that reason.
// INVALID_OFFSET (engine/Headers.h) is what RvaToOffset reports to the user;
// taken as a position it would lie inside an image of 2 GiB or more.
constexpr Pos kNowhere = Pos(1) << 40;

// Frees an ImageBuffer's block: a page mapping, or a heap block when
// `mapping` is null. A mapping of a file also gives up its guard slot
// (engine/MapGuard.h) and the file it keeps open.
struct ImageBufferRelease {
    void* mapping = nullptr;
    size_t length = 0;
    int guard = -1;
    int fd = -1;
    // What the mapped file looked like when it was mapped.
    int64_t fileSize = 0, mtime = 0, mtimeNs = 0;
    void operator()(uint8_t* p) const;
    bool changedOnDisk() const;
};

// An owned image buffer. Large buffers come straight from the page allocator,
// aligned for huge pages: faulting in a gigabyte 4 KiB at a time costs far more
// than reading it. Allocate and Copy give an empty buffer (data() null) when
// memory runs out; they never throw.
class ImageBuffer {
  public:
    ImageBuffer() = default;
    // `zeroed` false allows the block to hold anything (it is about to be
    // overwritten, by a read for instance).
    static ImageBuffer Allocate(size_t size, bool zeroed);
    static ImageBuffer Copy(const void* data, size_t size);

    uint8_t* data() { return m_data.get(); }
    const uint8_t* data() const { return m_data.get(); }
    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }

    // A mapping of a file rather than memory of its own.
    bool IsMapped() const { return m_data && m_data.get_deleter().fd >= 0; }
    // For a mapping: the file was shortened (pages of it were lost and read
    // as zeros) or written since it was mapped. Never for memory of its own.
    bool ChangedOnDisk() const { return m_data && m_data.get_deleter().changedOnDisk(); }

  private:
    friend Result<ImageBuffer> MapFile(const std::string& path);
    friend class PeFile;
    using Release = ImageBufferRelease;
    std::unique_ptr<uint8_t[], Release> m_data;
    size_t m_size = 0;
};

// Largest image a layout operation builds: sizes and offsets in the format
// are 32-bit, so sections lie in the first 4 GiB.
constexpr uint64_t kMaxImageSize = 0xFFFFFFFFull;
// Largest file the engine opens: bytes past 4 GiB are overlay, reached by the
// hex editor and the address converter. Well below kNowhere.
constexpr uint64_t kMaxFileSize = kNowhere / 2;
// Files from this size up are mapped by OpenFile; smaller ones are read.
constexpr uint64_t kMapFromSize = 4ull << 20;

// Reads a whole regular file into a new buffer. Refuses files of
// kMaxFileSize or more rather than truncating them. The reasons: "Cannot
// open the file", "Cannot read the file", "The file is too large: ...",
// "Not enough memory to load the file".
Result<ImageBuffer> LoadFile(const std::string& path);
// Maps a whole file privately, copy-on-write: pages are read when first
// touched, and a write copies the page it touches; the file is never
// written. A file shortened meanwhile by another program does no harm: the
// lost pages read as zeros and the buffer reports ChangedOnDisk. Fails as
// LoadFile does.
Result<ImageBuffer> MapFile(const std::string& path);
// How many times a mapping was found changed on disk (ChangedOnDisk, and the
// look every mapping takes when it is released): a program compares it before
// and after a task to report a change after its images are gone.
uint64_t MappedFileChanges();
// How the window and the command line take a file in: small files are read
// whole (kMapFromSize), larger ones mapped.
Result<ImageBuffer> OpenFile(const std::string& path);

// Maps a file as MapFile does, whatever its size: an edit that changes a few
// bytes of a file then reads little more than what it changes.
Result<ImageBuffer> MapFileForEditing(const std::string& path);

// A file as it was when it was read: which file, its size and when it was
// last changed.
struct FileStamp {
    uint64_t device = 0, inode = 0, size = 0;
    int64_t seconds = 0, nanoseconds = 0;
    bool operator==(const FileStamp&) const = default;
};
Result<FileStamp> StampFile(const std::string& path);

// Writes `size` bytes to `path` through a temporary file in the same folder,
// flushed and renamed over the target, so that a failure never loses the old
// file. The reason names the file and what the system said.
Status WriteFileSafely(const std::string& path, const uint8_t* data, size_t size);

// Bytes to write, one piece of a file.
struct FilePiece {
    const uint8_t* data = nullptr;
    size_t size = 0;
};
// The same for a file made of several pieces, written one after the other.
Status WriteFileSafely(const std::string& path, const std::vector<FilePiece>& pieces);

// Many files written as one: each goes to a temporary file beside its
// target, and Commit makes them all durable with one sync of the file
// system before renaming each over its target, then syncs the renames. So,
// as with WriteFileSafely, a target is only ever replaced by a complete
// file, even if the machine stops half-way; but thousands of small files
// cost two syncs instead of one each. Temporary files not committed are
// removed when the batch ends.
class FileBatch {
  public:
    FileBatch() = default;
    ~FileBatch();
    FileBatch(const FileBatch&) = delete;
    FileBatch& operator=(const FileBatch&) = delete;

    // Writes the file's temporary copy; on failure nothing is left behind.
    Status Add(const std::string& path, const std::vector<FilePiece>& pieces);
    // Puts every added file in place, in the order added: one status a file.
    std::vector<Status> Commit();

  private:
    struct Pending {
        std::string path;
        std::string temporary;
    };
    std::vector<Pending> m_pending;
};

class Journal;
class PeFile;

// Writes an image that was read from `source` to `path`, as WriteFileSafely
// does, but copies the bytes it did not change from `source` inside the
// system instead of writing them from memory: for a large file of which an
// edit changed a few bytes. The changes are the journal's since the saved
// state, which must be the image as read (not marked saved since), with no
// EditStep open. It writes the whole image from memory when the image was
// replaced or resized or its history does not hold every change.
// It refuses when `source` is no longer the file that was read (`stamp`): a
// mapped image would then hold bytes of both. A new file is not flushed to
// the disk before it is renamed into place; a file it replaces is.
Status WriteImageCopy(const std::string& path, const PeFile& pe, const std::string& source,
                      const FileStamp& stamp);

// e_lfanew as a loader reads it: the dword at 0x3C, with bytes past the end
// of the file read as zeros (the loader maps a file into zero-filled pages:
// hand-made files may end inside the DOS header).
uint32_t ReadLfanew(const uint8_t* data, uint64_t size);

// Why `size` bytes at `data` are no PE image that the engine opens (the DOS
// signature, "MZ" or "ZM", at 0, e_lfanew pointing at "PE\0\0" inside the
// file); empty when they are one.
std::string WhyNotAnImage(const uint8_t* data, uint64_t size);

// Lookups that readers derive from the image once and then use for every
// read (the section table sorted by address, the stream headers by name).
// One slot each.
enum class DerivedSlot : uint8_t { Sections, Streams, Count };

class PeFile {
  public:
    PeFile();
    ~PeFile();
    PeFile(const PeFile&) = delete;
    PeFile& operator=(const PeFile&) = delete;

    // Takes the buffer and checks the "MZ" and "PE\0\0" signatures
    // (WhyNotAnImage). On failure the object keeps no buffer and the
    // caller's buffer is left untouched. The journal starts empty: nothing
    // before the open can be undone.
    bool Attach(ImageBuffer&& buffer);
    bool IsAttached() const { return m_buffer.data() != nullptr; }

    const uint8_t* GetBuffer() const { return m_buffer.data(); }
    uint64_t GetSize() const { return m_size; }
    // The buffer maps the file it was opened from.
    bool IsMapped() const { return m_buffer.IsMapped(); }
    // The file under the mapping was shortened or written by another program
    // since the open: what the pages show may no longer be the file.
    bool ChangedOnDisk() const { return m_buffer.ChangedOnDisk(); }
    // e_lfanew as a loader reads it (ReadLfanew).
    uint32_t GetLfanew() const { return ReadLfanew(m_buffer.data(), m_size); }

    // Changes whenever the bytes may have changed (a write, undo, redo, a new
    // buffer), and is never the same for two images of one process: what is
    // worked out from the bytes and kept (an entropy index) names the
    // revision it was made from. The journal's state is not enough: a run of
    // typing stays one step.
    uint64_t Revision() const { return m_revision; }

    // Modified: the image is not in the state last saved (or opened). It
    // follows the journal, so undoing back to the saved state clears it.
    bool IsModified() const;
    // false marks the current state as saved; true puts the saved state out
    // of reach.
    void SetModified(bool modified);

    // Every change since the open, and Undo/Redo of its steps; false when
    // there is nothing to take back or do again.
    Journal& GetJournal() { return *m_journal; }
    const Journal& GetJournal() const { return *m_journal; }
    bool Undo();
    bool Redo();

    bool IsInBuffer(Pos p, uint64_t n) const { return p <= m_size && n <= m_size - p; }
    bool ReadBuffer(Pos src, void* dst, uint64_t n) const;
    bool WriteBuffer(Pos dst, const void* src, uint64_t n);
    bool FillBuffer(Pos dst, uint8_t value, uint64_t n);

    // Little-endian scalar reads; false when outside the buffer.
    bool ReadU8(Pos p, uint8_t& v) const { return ReadBuffer(p, &v, 1); }
    bool ReadU16(Pos p, uint16_t& v) const;
    bool ReadU32(Pos p, uint32_t& v) const;
    bool ReadU64(Pos p, uint64_t& v) const;
    bool WriteU16(Pos p, uint16_t v);
    bool WriteU32(Pos p, uint32_t v);

    // Zero-terminated 8-bit string. With limit n > 0 at most n - 1 bytes are
    // taken. Fails, keeping what was read, when the end of the buffer comes
    // before the terminator.
    bool ReadString(Pos src, std::string& dst, size_t limit = 0) const;
    bool ReadHintName(Pos src, uint16_t& hint, std::string& name) const;
    bool ReadUnicodeString(Pos src, std::u16string& dst) const;

    // Room for a replacement string written in place over the one at p: its
    // length plus the zero bytes behind it, less one for the terminator.
    uint32_t GetStringRoom(Pos p) const;

    // Writes a range of the image to a file, through WriteFileSafely: a
    // failure leaves any file already at `path` as it was. The modified flag
    // is untouched.
    Status WriteToFile(const std::string& path, Pos p, uint64_t n) const;

    // For layout operations: replace the buffer with a complete new image (the
    // signatures are checked again; a refused buffer is lost and the image
    // stays as it was), or shorten it in place. Both are journalled: the old
    // buffer is kept for undo.
    bool ReplaceBuffer(ImageBuffer&& buffer);
    // Whether [at, at + n) holds a byte of what makes the image a PE file
    // ("MZ", e_lfanew, "PE\0\0"): a command that moves structures of the
    // file refuses to move them over these, which would leave a file that no
    // longer opens.
    bool TouchesSignatures(Pos at, uint64_t n) const;
    // Gives up the buffer as allocated, leaving the object unattached and its
    // journal empty; lets a layout operation build a new image in a scratch
    // PeFile and then hand it over with ReplaceBuffer.
    ImageBuffer Detach();
    bool Truncate(uint64_t newSize);

    // The lookup in `slot`, built by `build(watchEnd)` on first use: a
    // function returning std::unique_ptr<T> (never null) that sets watchEnd
    // to the end of the bytes it read (kNowhere: anywhere). Any write that
    // starts below watchEnd, and every change of size or buffer, undo and
    // redo drop the lookup; the next use builds it again. The reference
    // stays valid until then. Readers on several threads may call this at
    // once; a build happens once.
    // Changes with every change of the image's bytes or size, undo and redo
    // included: what a reader derived at one generation holds while it lasts.
    uint64_t Generation() const { return m_generation; }

    template <class T, class Build> const T& Derived(DerivedSlot slot, Build&& build) const {
        DerivedData& d = m_derived[size_t(slot)];
        if (const void* p = d.data.load(std::memory_order_acquire)) return *static_cast<const T*>(p);
        std::lock_guard<std::mutex> lock(d.mutex);
        if (const void* p = d.data.load(std::memory_order_relaxed)) return *static_cast<const T*>(p);
        Pos watchEnd = kNowhere;
        std::unique_ptr<T> made = build(watchEnd);
        const T* result = made.get();
        d.owner = std::shared_ptr<const void>(std::move(made));
        d.watchEnd = watchEnd;
        d.data.store(result, std::memory_order_release);
        return *result;
    }

  private:
    struct DerivedData {
        std::atomic<const void*> data{nullptr};
        std::shared_ptr<const void> owner;
        Pos watchEnd = 0;
        std::mutex mutex;
    };
    // Moves the generation on and drops the lookups built from bytes that a
    // write at `at` changes (every one for 0). Writers run alone, so no
    // reader holds a lookup then.
    void dropDerived(Pos at = 0) const;

    static bool HasSignatures(const ImageBuffer& buffer);
    // Records a change about to be made to [at, at + n), `src` being what
    // will be written there (null for a fill with `fill`).
    void recordBytes(Pos at, const void* src, uint8_t fill, uint64_t n);

    void touch();

    ImageBuffer m_buffer;
    uint64_t m_size = 0;
    uint64_t m_revision = 0;
    std::unique_ptr<Journal> m_journal;
    mutable DerivedData m_derived[size_t(DerivedSlot::Count)];
    mutable uint64_t m_generation = 0;
};

// Rounds v up to a multiple of a; a = 0 leaves v.
inline uint32_t AlignUp(uint32_t v, uint32_t a) {
    if (a == 0) return v;
    uint32_t r = (v / a) * a;
    return r == v ? r : r + a;
}

} // namespace vorlith
