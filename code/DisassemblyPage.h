// "Disassembly": the machine code of the image from a start point (the entry
// point, a TLS callback, an export, an address typed in), decoded with the
// processor the file header names. The listing is decoded a chunk at a time
// as the view scrolls on through the section, never the section whole.
// Addresses that instructions name are named where the image knows them and
// can be followed, with a way back; bytes are shown and edited in the hex
// editor below the listing.
#pragma once

#include "engine/NativeCode.h"
#include "kit/Page.h"
#include "kit/PageCommand.h"
#include "tools/HexEditorPage.h"

#include <QAbstractTableModel>
#include <memory>
#include <optional>
#include <vector>

namespace vorlith {

// The listing: one row per instruction or data unit, from the start on.
class DisassemblyModel : public QAbstractTableModel, public DumpTextSource {
    Q_OBJECT
  public:
    enum Column { ColAddress, ColOffset, ColBytes, ColMnemonic, ColOperands, ColTarget, ColumnCount };
    // Rows decoded at a start and at each fetch.
    static constexpr int kChunk = 256;

    explicit DisassemblyModel(PeFile& pe, QObject* parent = nullptr);

    // Decodes the first chunk from `rva` (a code address, Thumb bit cleared).
    void start(uint32_t rva);
    // Decodes again from the start as many rows as are shown (after an edit);
    // the names of addresses are read again too.
    void reread();
    // Whether the bytes of the rows shown still are what was decoded.
    bool matchesImage() const;
    uint32_t startRva() const { return m_start; }
    // Decodes rows up to `rows` in all, fewer where the section ends.
    void fetchUpTo(int rows);

    bool showVa() const { return m_showVa; }
    void setShowVa(bool va);

    const NativeInstruction* instruction(int row) const;
    // The RVA an instruction names, when it lies in the image.
    std::optional<uint32_t> targetRva(int row) const;
    // An address as the listing shows it: RVA or VA.
    QString addressText(uint64_t va) const;
    const AddressNames& names() const { return *m_names; }
    const Disassembler& disassembler() const { return *m_dis; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;
    QString dumpText(int row, int column) const override;

  private:
    PeFile& m_pe;
    std::unique_ptr<Disassembler> m_dis;
    std::unique_ptr<AddressNames> m_names;
    std::vector<NativeInstruction> m_rows;
    uint64_t m_base = 0;
    uint32_t m_imageSize = 0;
    uint32_t m_start = 0;
    bool m_end = true;
    bool m_showVa = false;
};

class DisassemblyPage : public Page {
    Q_OBJECT
  public:
    explicit DisassemblyPage(PeFile& pe, QObject* parent = nullptr);

    QList<QAbstractItemModel*> grids() override { return {&m_starts, &m_listing}; }
    QStringList dumpNotes() override;

    CodeArch arch() const { return m_arch; }
    TextTableModel* starts() { return &m_starts; }
    DisassemblyModel* listing() { return &m_listing; }
    HexEditorPage* hexEditor() { return &m_hex; }
    const std::vector<CodeStart>& startPoints() const { return m_startPoints; }

    // Starts the listing at start point k of the list (history kept).
    bool showStart(int k);
    // Starts the listing at `rva`; the start shown before goes on the back
    // stack. False, and nothing changes, when `rva` lies in no section.
    bool goToRva(uint32_t rva);
    // A typed RVA or VA (hexadecimal); false, with the reason, when it is no
    // number or lies in no section.
    bool goToText(const QString& text, bool va, QString* why);
    // Follows what row `row` names; false when it names nothing in the image.
    bool follow(int row);
    // Back to the start shown before the last jump.
    bool back();
    bool canGoBack() const { return !m_history.empty(); }
    // What the listing starts at: "Entry Point", "Export VorlithAdd", "RVA 00001000".
    QString startText() const { return m_startText; }

    bool showVa() const { return m_listing.showVa(); }
    void setShowVa(bool va);

    // The hex editor at row `row`'s bytes, selected. False for no row.
    bool showInHexEditor(int row);
    // The commands of the listing's context menu for row `row`.
    QList<PageCommand> rowCommands(int row);

    // The image changed: decode again what is shown when its bytes changed.
    void imageChanged();

    // The view's state: start, rows shown, address form and history.
    QVariantMap viewState() const;
    void restoreViewState(const QVariantMap& state);

  signals:
    // The listing starts elsewhere, or shows its addresses another way.
    void startChanged();
    // "Edit Bytes…": the widget gives the hex editor the keyboard.
    void editBytesRequested();

  private:
    bool startAt(uint32_t rva, const QString& text, bool remember);
    QString startCaption(const CodeStart& s) const;

    PeFile& m_pe;
    CodeArch m_arch;
    std::vector<CodeStart> m_startPoints;
    TextTableModel m_starts;
    DisassemblyModel m_listing;
    HexEditorPage m_hex;
    QString m_startText;
    struct Visit {
        uint32_t rva;
        QString text;
    };
    std::vector<Visit> m_history;
};

// The page registry's maker.
std::unique_ptr<Page> MakeDisassemblyPage(const PageSource& source);

} // namespace vorlith
