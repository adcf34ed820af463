// What an Authenticode signature covers, as format work: the byte ranges its
// digest is taken over, the certificate table with what is wrong with it, and
// whether edits touch the signed bytes. The digests and the PKCS#7 checks
// themselves are made above the engine.
#pragma once

#include "engine/Directories.h"
#include "engine/PeFile.h"
#include "engine/Status.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vorlith {

struct ByteRange {
    Pos pos = 0;
    uint64_t size = 0;
    Pos end() const { return pos + size; }
};

// The bytes the authentihash is taken over, in order:
// - the headers, [0, SizeOfHeaders), less the CheckSum field and the
//   certificate table's data directory entry;
// - each section's raw data, in the order of PointerToRawData;
// - everything from the end of the last section's raw data to the end of the
//   file, less the certificate table (so bytes appended after the table are
//   signed data, and appending them breaks the signature, as on Windows).
// Bytes between the headers and sections, or between sections, are not
// covered: `uncovered` counts them. A section whose raw data starts inside
// bytes already taken is taken from where they end, so that no byte is
// hashed twice (`overlapping` counts them); a digest tool that hashes the
// file from start to end (osslsigncode) agrees wherever the file has neither.
struct SignedRanges {
    std::vector<ByteRange> ranges;
    uint64_t uncovered = 0;
    uint64_t overlapping = 0;
};
SignedRanges GetSignedRanges(const PeFile& pe);

// The certificate table and what hides data in it or around it.
struct CertificateTableCheck {
    bool present = false; // the directory entry's offset is not 0
    uint32_t offset = 0, size = 0;
    std::vector<CertificateEntry> entries;
    // Anomalies, each a plain sentence; empty for a sound table.
    std::vector<std::string> anomalies;
    // The table cannot be read at all (too short, past the end): no entry
    // can be verified.
    bool unreadable = false;
};
CertificateTableCheck CheckCertificateTable(const PeFile& pe);

// Whether [at, at + size) holds a byte of the signed ranges (or of the
// certificate table itself).
bool TouchesSignedBytes(const PeFile& pe, Pos at, uint64_t size);

// The certificates a PKCS#7 ContentInfo holding SignedData carries (its
// "certificates" field), as (offset, length) of each DER Certificate within
// `der`; empty when the bytes are not shaped so. The DER is only walked, not
// checked: a signature's validity is the crypto module's business.
std::vector<ByteRange> Pkcs7Certificates(const uint8_t* der, uint64_t size);
// Whether the image has a certificate table and the edits since it was last
// saved (or opened) touch the bytes its signature covers; true too when the
// saved state is out of reach, or a step replaced or resized the image.
bool EditsBreakSignature(const PeFile& pe);

// Removes the certificate table: its directory entry is zeroed and, when the
// table ends the file, the file is cut where it begins. A CheckSum that was
// right before is computed anew. Journalled like every edit.
Status RemoveSignature(PeFile& pe);

} // namespace vorlith
