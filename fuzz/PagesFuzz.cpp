// The whole node tree and every page filled as `dump --json` fills it (every
// thunk grid, resource node and preview, directory page, row budget
// included), with the info box notes, and the first rows of every metadata
// table as `dump --table` prints them.
#include "FuzzSupport.h"
#include "app/NodeTree.h"
#include "app/PageFactory.h"
#include "dotnet/MetaTablesPage.h"
#include "engine/Metadata.h"

#include <memory>

using namespace vorlith;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PeFile pe;
    if (!fuzz::AttachInput(pe, data, size)) return 0;
    const NodeTree tree = BuildNodeTree(pe, QStringLiteral("fuzz.exe"));
    fuzz::CountingSink sink(fuzz::RowBudget(pe));
    for (const Node& node : tree) {
        std::unique_ptr<Page> page(CreatePage(node, pe, QStringLiteral("/nonexistent/fuzz.exe")));
        if (!page) continue;
        sink.resetBudget();
        page->dumpTo(sink);
        page->dumpNotes();
        if (auto* tables = qobject_cast<MDTablesPage*>(page.get()))
            for (const MetaTableEntry& e : ListMetaTables(pe)) {
                QStringList captions;
                QList<GridText> grids;
                QList<QStringList> targets;
                tables->rowGrids(QLatin1String(GetMetaTableName(e.table)), 0, 63, captions, grids, &targets);
            }
    }
    return 0;
}
