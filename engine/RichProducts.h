// What built an image, as the Rich header tells it: each product id named
// (compiler, linker, assembler, resource converter, import library, ...) with
// the Visual Studio release it came with, and a one-line summary of the
// toolchain.
#pragma once

#include "engine/PeFile.h"

#include <cstdint>
#include <string>

namespace vorlith {

struct RichProductInfo {
    // The product's own name ("Utc1900_CPP", "Linker1400"); "unknown" for an
    // id the table does not hold.
    std::string name;
    // What it is ("C++ compiler, LTCG", "linker", "assembler"); "unknown" for
    // an id the table does not hold.
    std::string tool;
    // "Visual Studio 2019"; empty when the product tells no release.
    std::string release;
};

// The product of a comp.id's high word, with its build (the low word) where
// the release depends on it (the 2015 and later tools share their ids).
RichProductInfo DescribeRichProduct(uint16_t productId, uint16_t build);

// "linker 14.29; Visual Studio 2019: C++ compiler, linker, resource
// converter; .NET v4.0.30319": the optional header's linker version, the
// Rich header's tools by release (most objects first), and the runtime the
// .NET metadata names. Parts the image lacks are left out.
std::string BuiltWithSummary(const PeFile& pe);

} // namespace vorlith
