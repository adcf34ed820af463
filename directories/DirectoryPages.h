// The pages of the other data directories and of the rich header.
#pragma once

#include "directories/DirectoryPage.h"
#include "engine/Directories.h"
#include "engine/Imports.h"
#include "kit/FieldPage.h"
#include "signatures/Verification.h"

#include <vector>

namespace vorlith {

// The lists of the pages below, each a named class in DirectoryPages.cpp.
class RelocationBlockList;
class RelocationEntryList;
class TlsCallbackList;
class DebugEntryList;
class DelayDescriptorList;
class DelayThunkList;
class BoundImportList;
class RuntimeFunctionList;
class CertificateList;
class RichEntryList;

// Relocation Directory: one row per block, and the entries of the selected
// block with the RVA each patches and the value stored there.
class RelocationPage : public DirectoryPage {
    Q_OBJECT
  public:
    enum BlockColumn { BlockOffset, BlockPageRva, BlockSize, BlockEntries, BlockDamage };
    enum EntryColumn { EntryOffset, EntryValue, EntryType, EntryPageOffset, EntryRva, EntryPatched };
    explicit RelocationPage(PeFile& pe, QObject* parent = nullptr);
    ListGridModel* blocks() const;
    ListGridModel* entries() const;
    // "" for a sound block, else what is wrong with it.
    static QString DamageText(uint8_t damage);

  protected:
    void itemSelected(int item) override;

  private:
    RelocationBlockList* m_blocks;
    RelocationEntryList* m_entries;
};

// TLS Directory: the directory's fields and its callbacks.
class TlsPage : public DirectoryPage {
    Q_OBJECT
  public:
    enum CallbackColumn { CallbackOffset, CallbackVa, CallbackRva, CallbackSection };
    explicit TlsPage(PeFile& pe, QObject* parent = nullptr);
    FieldGridModel* directory() const { return m_directory; }
    ListGridModel* callbacks() const;

  private:
    FieldGridModel* m_directory;
    TlsCallbackList* m_callbacks;
};

// Debug Directory: every entry with its type name, and the CodeView record
// of the selected entry decoded.
class DebugPage : public DirectoryPage {
    Q_OBJECT
  public:
    explicit DebugPage(PeFile& pe, QObject* parent = nullptr);
    ListGridModel* entries() const;
    FieldGridModel* record() const { return m_record; }
    static constexpr int kTypeNameColumn = 9;

  protected:
    void itemSelected(int item) override;

  private:
    DebugEntryList* m_entries;
    FieldGridModel* m_record;
};

// Load Config Directory: one structure, PE32 or PE32+, as long as its Size says.
extern const ValueDesc GuardFlagsList[];
std::unique_ptr<FieldPage> CreateLoadConfigPage(PeFile& pe);

// Delay Import Directory: descriptors above, the selected one's thunks below,
// as the import page shows them.
class DelayImportPage : public DirectoryPage {
    Q_OBJECT
  public:
    enum DescriptorColumn { ColModuleName = 0, ColImports = 1, ColFirstField = 2 };
    enum ThunkColumn { ThunkInt, ThunkIat, ThunkHint, ThunkName };
    explicit DelayImportPage(PeFile& pe, QObject* parent = nullptr);
    ListGridModel* descriptors() const;
    ListGridModel* thunks() const;

  protected:
    void itemSelected(int item) override;

  private:
    DelayDescriptorList* m_descriptors;
    DelayThunkList* m_thunks;
};

// Bound Import Directory: descriptors and their forwarder references.
class BoundImportPage : public DirectoryPage {
    Q_OBJECT
  public:
    enum Column { ColOffset, ColKind, ColModuleName, ColTimeDateStamp, ColOffsetModuleName, ColRefs };
    explicit BoundImportPage(PeFile& pe, QObject* parent = nullptr);
    ListGridModel* rows() const;

  private:
    BoundImportList* m_rows;
};

// Exception Directory: the x64 function table, and the unwind information
// header of the selected function.
class ExceptionPage : public DirectoryPage {
    Q_OBJECT
  public:
    explicit ExceptionPage(PeFile& pe, QObject* parent = nullptr);
    ListGridModel* functions() const;
    FieldGridModel* unwind() const { return m_unwind; }

  protected:
    void itemSelected(int item) override;

  private:
    RuntimeFunctionList* m_functions;
    FieldGridModel* m_unwind;
};

// What an Authenticode signature tells about its signer, read with OpenSSL.
struct SignerSummary {
    QString subject, issuer, serial, notBefore, notAfter, digest;
    int certificates = 0;
};
// Nullopt when the bytes are no PKCS#7 SignedData with a signer certificate.
std::optional<SignerSummary> ReadPkcs7Signer(const uint8_t* der, size_t size);

// Security Directory: the WIN_CERTIFICATE entries and, for a PKCS#7 entry,
// its signer and each check of its verification; before an entry is chosen,
// the file's verdict. "Save Certificate" writes an entry's DER bytes.
class CertificatePage : public DirectoryPage {
    Q_OBJECT
  public:
    enum Column { ColOffset, ColLength, ColRevision, ColType, ColTypeName, ColStatus };
    static constexpr const char* kSaveCertificate = "Save Certificate";
    explicit CertificatePage(PeFile& pe, QObject* parent = nullptr);
    ListGridModel* entries() const;
    TextTableModel* details() const { return m_details; }
    // "Save Certificate" of the selected entry.
    QList<PageCommand> contextCommands() override;
    // Writes entry k's certificate bytes (the DER data after its 8-byte header).
    bool saveCertificate(int k, const QString& path, QString* why) const;
    // Writes the certificates that entry k's PKCS#7 SignedData carries as PEM
    // ("-----BEGIN CERTIFICATE-----" blocks, signer first as stored), which
    // openssl x509 and the desktop's certificate tools read.
    bool saveCertificatesPem(int k, const QString& path, QString* why) const;
    int entryCount() const { return int(m_list.size()); }
    // The first grid, each entry's details; without entries, the verdict.
    void dumpTo(DumpSink& sink) override;

  protected:
    void itemSelected(int item) override;

  private:
    // The verdict and the checks of the file, and of entry `item`'s
    // signatures (all of them for -1).
    QList<QStringList> verificationRows(int item);
    std::vector<CertificateEntry> m_list;
    std::optional<VerifyResult> m_verification;
    uint64_t m_verifiedState = 0;
    uint64_t m_verifiedSize = 0;
    CertificateList* m_entries;
    TextTableModel* m_details;
};

// Rich Header: the key and checksum, and each entry decoded.
class RichHeaderPage : public DirectoryPage {
    Q_OBJECT
  public:
    explicit RichHeaderPage(PeFile& pe, QObject* parent = nullptr);
    TextTableModel* summary() const { return m_summary; }
    ListGridModel* entries() const;

  private:
    TextTableModel* m_summary;
    RichEntryList* m_entries;
};

// The page registry's makers.
std::unique_ptr<Page> MakeExceptionPage(const PageSource& source);
std::unique_ptr<Page> MakeCertificatePage(const PageSource& source);
std::unique_ptr<Page> MakeRelocationPage(const PageSource& source);
std::unique_ptr<Page> MakeDebugPage(const PageSource& source);
std::unique_ptr<Page> MakeTlsPage(const PageSource& source);
std::unique_ptr<Page> MakeLoadConfigPage(const PageSource& source);
std::unique_ptr<Page> MakeBoundImportPage(const PageSource& source);
std::unique_ptr<Page> MakeDelayImportPage(const PageSource& source);
std::unique_ptr<Page> MakeRichHeaderPage(const PageSource& source);

} // namespace vorlith
