#include "kit/LongWork.h"

#include "engine/Journal.h"

#include <utility>

namespace vorlith {

namespace {
LongWorkRunner& Runner() {
    static LongWorkRunner runner;
    return runner;
}
} // namespace

void SetLongWorkRunner(LongWorkRunner runner) {
    Runner() = std::move(runner);
}

void RunLongWork(const QString& label, const std::function<void()>& work) {
    if (Runner())
        Runner()(label, work);
    else
        work();
}

std::shared_ptr<const EntropyIndex> EntropyIndexOf(const PeFile& pe) {
    std::shared_ptr<const EntropyIndex> index = FindEntropyIndex(pe);
    if (!index) RunLongWork(QStringLiteral("Computing entropy"), [&] { index = GetEntropyIndex(pe); });
    return index;
}

Status RunLongLayoutOperation(PeFile& pe, const QString& label, const std::function<Status(PeFile&)>& operation) {
    if (!Runner()) return operation(pe);
    // The copy's writes are not journalled: its result reaches the image as
    // one replacement, which the image's own journal keeps.
    PeFile copy;
    copy.GetJournal().Disable();
    if (!copy.Attach(ImageBuffer::Copy(pe.GetBuffer(), pe.GetSize())))
        return Status::Failed("there is not enough memory for a copy of the image");
    Status result = Status::Failed("the operation did not run");
    RunLongWork(label, [&] { result = operation(copy); });
    if (!result) return result;
    if (!copy.IsModified()) return result; // nothing written: the image stays as it is
    if (!pe.ReplaceBuffer(copy.Detach())) return Status::Failed("the result is not a valid image");
    return result;
}

} // namespace vorlith
