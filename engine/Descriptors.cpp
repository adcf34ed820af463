/*
 * Counts a descriptor table's fields and looks up a field's index from its checked name.
 */
#include "engine/Descriptors.h"

#include "engine/FieldName.h"

namespace vorlith {

int GetFieldCount(StructDesc d) {
    int n = 0;
    if (d)
        while (d[n].type != FT_END)
            ++n;
    return n;
}

int GetFieldIndex(StructDesc d, FieldName name) {
    return FindField(d, name.str());
}

} // namespace vorlith
