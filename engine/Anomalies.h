// What is odd about an image: the checks an analyst runs first, each as data
// (its severity and why it matters) and each finding with the structure and
// offset it is about. Texts for display are made by the pages.
#pragma once

#include "engine/PeFile.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vorlith {

enum class AnomalySeverity : uint8_t { Info, Low, Medium, High };
// "info", "low", "medium", "high".
const char* AnomalySeverityName(AnomalySeverity severity);

enum class AnomalyCheck : uint8_t {
    EntryPointOutsideSections,
    EntryPointInWritableSection,
    EntryPointNotExecutable,
    WritableExecutableSection,
    SectionsOverlapInFile,
    SectionsOverlapInMemory,
    RawPointerUnaligned,
    RawSizeUnaligned,
    VirtualAddressUnaligned,
    VirtualSizeBelowRawSize,
    SizeOfImageMismatch,
    SizeOfHeadersMismatch,
    DirectoryInHeaders,
    DirectoryOutsideImage,
    DirectoryAtFileOffset,
    ChecksumWrong,
    RichChecksumInvalid,
    TimestampZero,
    TimestampFuture,
    TlsCallbacks,
    CertificateNotAtEnd,
    Overlay,
    SectionNameNotPrintable,
    ImportsByOrdinalOnly,
    DotNetNativeEntryPoint,
};

struct AnomalyCheckInfo {
    AnomalyCheck check;
    const char* key; // "entry-point-outside-sections": for JSON and tests
    AnomalySeverity severity;
    const char* title; // "Entry point outside every section"
    const char* why;   // one sentence: why it matters
};
// Every check, in the order above.
std::span<const AnomalyCheckInfo> AnomalyChecks();
const AnomalyCheckInfo& GetAnomalyCheck(AnomalyCheck check);

struct Anomaly {
    AnomalyCheck check;
    std::string structure; // "Optional Header", "Section .text", "Import Directory", "Overlay"
    Pos offset = kNowhere; // where in the file; kNowhere when it lies in no file byte
    std::string detail;    // the values found: "AddressOfEntryPoint 0x5000 lies in no section"
};

// Runs every check; findings in check order, then by position. `now` (seconds
// since 1970) is what a timestamp is compared with. Per-section checks are
// bounded by the section headers the file holds; overlaps are found by
// sorting, not by comparing every pair.
std::vector<Anomaly> FindAnomalies(const PeFile& pe, int64_t now);

} // namespace vorlith
