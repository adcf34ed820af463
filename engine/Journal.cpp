/*
 * Keeps an undo/redo history of writes as steps, each a list of changes with a byte cost, kept
 * under a byte limit. A step opens with begin (or implicitly through beginWrite), collects changes
 * through add, and closes with end. Closing pushes the step onto the undo list, merges it into the
 * last step, or clears the whole history when the step overflowed the limit. Only the outermost
 * begin/end pair opens and closes a step. EditStep wraps that pair in a scope and, when it closes
 * the outer step, leaves the merge key that the next step must carry to merge.
 */
#include "engine/Journal.h"

#include <algorithm>
#include <limits>

namespace vorlith {

namespace {
// Setting m_saved to this value marks the saved state as unknown.
constexpr uint64_t kNoState = std::numeric_limits<uint64_t>::max();
// What a recorded change costs beside its bytes.
constexpr uint64_t kChangeOverhead = sizeof(void*) * 12;
} // namespace

uint64_t Journal::Change::cost() const {
    // The other buffer counts only when it holds data.
    return kChangeOverhead + before.size() + after.size() + (other.data() ? other.size() : 0);
}

void Journal::SetLimit(uint64_t bytes) {
    m_limit = bytes;
    // Lowering the limit drops the oldest steps at once.
    trim();
}

void Journal::MarkSaved() {
    m_saved = m_state;
    // Typing after a save starts a new step, so that the saved state stays
    // at a step boundary.
    m_nextMergeKey = 0;
    notify();
}

void Journal::MarkUnsaved() {
    m_saved = kNoState;
    notify();
}

bool Journal::ChangedSinceSaved(std::vector<Range>& out) const {
    out.clear();
    // When the current state is the saved one, the list is empty and the result is true.
    if (m_state == m_saved) return true;
    auto take = [&out](const Step& step) {
        for (const Change& c : step.changes)
            out.push_back(c.kind == Change::Bytes ? Range{c.at, c.after.size()} : Range{0, kNowhere});
    };
    // Saved before the steps applied now: those after it differ.
    if (m_saved == m_base || std::any_of(m_undo.begin(), m_undo.end(), [&](const Step& s) { return s.id == m_saved; })) {
        for (const Step& s : m_undo)
            if (s.id > m_saved) take(s);
        return true;
    }
    // Saved after steps undone since: the redo steps up to it differ.
    for (auto s = m_redo.rbegin(); s != m_redo.rend(); ++s) {
        take(*s);
        if (s->id == m_saved) return true;
    }
    // The saved id is in neither list, so the difference cannot be told.
    out.clear();
    return false;
}

void Journal::Reset() {
    m_undo.clear();
    m_redo.clear();
    m_current = Step();
    m_bytes = 0;
    m_overflow = false;
    // The current state becomes the base, so nothing before it can be undone.
    m_base = m_state;
    m_nextMergeKey = 0;
}

bool Journal::beginWrite() {
    const bool implicit = m_open == 0;
    // An implicit step has merge key 0, so it never merges. The return value tells the caller to
    // call end.
    if (implicit) begin("Edit", 0);
    m_touched = true;
    return implicit;
}

void Journal::begin(std::string name, uint64_t mergeKey) {
    if (m_open++ > 0) return;
    m_current = Step();
    m_current.name = std::move(name);
    m_current.mergeKey = mergeKey;
    m_touched = false;
    m_overflow = false;
}

void Journal::add(Change&& change) {
    if (!recording()) return;
    // A write that continues or repeats the last one (typing) extends it.
    if (change.kind == Change::Bytes && !m_current.changes.empty()) {
        Change& last = m_current.changes.back();
        if (last.kind == Change::Bytes) {
            const uint64_t before = last.cost();
            bool merged = false;
            if (change.at == last.at + last.after.size()) {
                last.before.insert(last.before.end(), change.before.begin(), change.before.end());
                last.after.insert(last.after.end(), change.after.begin(), change.after.end());
                merged = true;
            } else if (change.at == last.at && change.after.size() == last.after.size()) {
                last.after = std::move(change.after);
                merged = true;
            }
            if (merged) {
                // Only the growth of the merged change's cost is added.
                m_current.bytes += last.cost() - before;
                m_bytes += last.cost() - before;
                if (m_current.bytes > m_limit) {
                    m_bytes -= m_current.bytes;
                    m_current.changes.clear();
                    m_current.bytes = 0;
                    m_overflow = true;
                }
                return;
            }
        }
    }
    const uint64_t cost = change.cost();
    m_current.changes.push_back(std::move(change));
    m_current.bytes += cost;
    m_bytes += cost;
    // A step larger than the whole history cannot be kept: drop what it has
    // recorded now rather than hold it to the end of the step.
    if (m_current.bytes > m_limit) {
        m_bytes -= m_current.bytes;
        m_current.changes.clear();
        m_current.bytes = 0;
        m_overflow = true;
    }
}

void Journal::end() {
    if (m_open == 0 || --m_open > 0) return;
    Step step = std::move(m_current);
    m_current = Step();
    // A step with no write leaves the history untouched, redo steps included.
    if (!m_touched) return;
    m_touched = false;
    const uint64_t nextKey = m_nextMergeKey;
    m_nextMergeKey = 0;
    // Any finished write discards all redo steps and their bytes.
    for (const Step& s : m_redo)
        m_bytes -= s.bytes;
    m_redo.clear();
    if (!m_enabled) {
        // With recording disabled, each step only advances the state and the base.
        m_state = m_base = m_nextId++;
        notify();
        return;
    }
    if (m_overflow) {
        // Nothing before this step can be undone any more.
        m_overflow = false;
        // The count includes this step as well as the undo steps.
        m_dropped += m_undo.size() + 1;
        m_undo.clear();
        m_bytes = 0;
        m_state = m_base = m_nextId++;
        notify();
        return;
    }
    Step* last = m_undo.empty() ? nullptr : &m_undo.back();
    // Merging needs a non-zero key equal to the one the previous outer EditStep left, the last
    // undo step being the current state rather than the saved one, and the same step name.
    if (step.mergeKey != 0 && step.mergeKey == nextKey && last && last->id == m_state && m_state != m_saved &&
        last->name == step.name) {
        for (Change& c : step.changes)
            last->changes.push_back(std::move(c));
        last->bytes += step.bytes;
    } else {
        step.id = m_nextId++;
        m_state = step.id;
        m_undo.push_back(std::move(step));
    }
    trim();
    notify();
}

void Journal::trim() {
    while (m_bytes > m_limit && !m_undo.empty()) {
        m_bytes -= m_undo.front().bytes;
        // The base moves to the dropped step's id, which is the oldest state still reachable.
        m_base = m_undo.front().id;
        m_undo.pop_front();
        ++m_dropped;
    }
    while (m_bytes > m_limit && !m_redo.empty()) {
        m_bytes -= m_redo.front().bytes;
        m_redo.erase(m_redo.begin());
        ++m_dropped;
    }
}

void Journal::notify() {
    if (m_listener) m_listener();
}

EditStep::EditStep(PeFile& pe, std::string name, uint64_t mergeKey) : m_journal(pe.GetJournal()) {
    m_journal.begin(std::move(name), mergeKey);
}

EditStep::~EditStep() {
    // This is read before end, which decrements m_open.
    const bool outer = m_journal.m_open == 1;
    m_journal.end();
    if (outer) m_journal.m_nextMergeKey = m_nextKey;
}

} // namespace vorlith
