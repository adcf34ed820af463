// The edit journal of a PeFile: every change of the image since it was opened,
// as steps that can be taken back and done again byte for byte. A step is one
// user action (a committed cell, a dialog's Ok, one command); an EditStep
// opened around the action groups its writes. The history is bounded: past
// its limit the oldest steps are dropped, and the journal counts them so that
// the window can say so.
#pragma once

#include "engine/PeFile.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace vorlith {

class Journal {
  public:
    static constexpr uint64_t kDefaultLimit = 256ull << 20;

    bool CanUndo() const { return !m_undo.empty() && m_open == 0; }
    bool CanRedo() const { return !m_redo.empty() && m_open == 0; }
    // Name of the step that Undo or Redo would take back or do again.
    std::string UndoName() const { return m_undo.empty() ? std::string() : m_undo.back().name; }
    std::string RedoName() const { return m_redo.empty() ? std::string() : m_redo.back().name; }
    size_t UndoCount() const { return m_undo.size(); }

    // Bytes the history holds, and the most it may hold.
    uint64_t HistoryBytes() const { return m_bytes; }
    uint64_t Limit() const { return m_limit; }
    void SetLimit(uint64_t bytes);
    // Steps dropped to keep within the limit since the image was opened.
    uint64_t DroppedSteps() const { return m_dropped; }

    // The image's state: the id of the last step applied, 0 right after the
    // open. The saved state is the one written to disk last.
    uint64_t State() const { return m_state; }
    bool AtSavedState() const { return m_state == m_saved; }
    void MarkSaved();
    // The saved state is out of reach (the image differs from the disk).
    void MarkUnsaved();

    // The byte ranges [at, at + size) that the steps between the saved state
    // and the current one wrote, in either direction; a step that replaced or
    // resized the image gives {0, kNowhere}. False when the saved state is out
    // of reach (dropped or marked unsaved): then anything may differ.
    struct Range {
        Pos at;
        uint64_t size;
    };
    bool ChangedSinceSaved(std::vector<Range>& out) const;

    // Called after every step, undo, redo and save mark; the window updates
    // its menu from it.
    void SetListener(std::function<void()> listener) { m_listener = std::move(listener); }

    // A journal that records nothing; for scratch images that layout
    // operations build and hand over whole.
    void Disable() { m_enabled = false; }

  private:
    friend class PeFile;
    friend class EditStep;

    struct Change {
        enum Kind { Bytes, Size, Buffer } kind = Bytes;
        Pos at = 0;
        std::vector<uint8_t> before, after;
        // Size: the size before and after. The bytes cut off stay in the
        // block, where nothing can reach them until the size grows back.
        uint64_t oldSize = 0, newSize = 0;
        // Buffer: the buffer that is not attached now, and its size.
        ImageBuffer other;
        uint64_t otherSize = 0;
        uint64_t cost() const;
    };
    struct Step {
        std::string name;
        std::vector<Change> changes;
        uint64_t id = 0;
        uint64_t bytes = 0;
        uint64_t mergeKey = 0;
    };

    bool recording() const { return m_enabled && !m_overflow; }
    // Before every change: true when no step is open, the change then being
    // a step of its own that the caller ends.
    bool beginWrite();
    void add(Change&& change);
    // Forgets all history (the image was given up).
    void Reset();
    void begin(std::string name, uint64_t mergeKey);
    void end();
    void trim();
    void notify();

    std::deque<Step> m_undo;
    std::vector<Step> m_redo;
    Step m_current;
    int m_open = 0;
    bool m_overflow = false;
    bool m_touched = false;
    bool m_enabled = true;
    uint64_t m_bytes = 0;
    uint64_t m_limit = kDefaultLimit;
    uint64_t m_dropped = 0;
    uint64_t m_nextId = 1;
    uint64_t m_state = 0;
    uint64_t m_saved = 0;
    // The state before the oldest step kept.
    uint64_t m_base = 0;
    // The merge key the next step must bring to be merged into the last one.
    uint64_t m_nextMergeKey = 0;
    std::function<void()> m_listener;
};

// One user action: every write made while it lives is one step of the
// journal, named `name` ("NumberOfSections", "Delete Section"). Steps opened
// inside it join it. A step with nothing written leaves no trace. A non-zero
// `mergeKey` equal to the key the previous step left (setNextMergeKey) merges
// this step into it: a run of typing stays one step while the caret follows
// the typed bytes.
class EditStep {
  public:
    EditStep(PeFile& pe, std::string name, uint64_t mergeKey = 0);
    ~EditStep();
    EditStep(const EditStep&) = delete;
    EditStep& operator=(const EditStep&) = delete;
    // The key that lets the next step join this one.
    void setNextMergeKey(uint64_t key) { m_nextKey = key; }

  private:
    Journal& m_journal;
    uint64_t m_nextKey = 0;
};

} // namespace vorlith
