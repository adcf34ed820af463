#include "kit/LongWork.h"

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

Status RunLongLayoutOperation(PeFile& pe, const QString& label, const std::function<Status(PeFile&)>& operation) {
    if (!Runner()) return operation(pe);
    PeFile copy;
    if (!copy.Attach(ImageBuffer::Copy(pe.GetBuffer(), pe.GetSize())))
        return Status::Failed("there is not enough memory for a copy of the image");
    Status result = Status::Failed("the operation did not run");
    RunLongWork(label, [&] { result = operation(copy); });
    if (!result) return result;
    const bool modified = copy.IsModified();
    if (!pe.ReplaceBuffer(copy.Detach())) return Status::Failed("the result is not a valid image");
    if (modified) pe.SetModified(true);
    return result;
}

} // namespace vorlith
