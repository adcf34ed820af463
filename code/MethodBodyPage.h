// "Method Bodies": the methods of the Method table, and the body of the one
// selected: its header, its IL instructions with RVA, file offset, bytes,
// opcode and operand (tokens by name), and its exception-handling clauses.
// The list answers its rows from the table when asked; only the selected
// body is decoded. Bytes are shown and edited in the hex editor below.
#pragma once

#include "code/CodeText.h"
#include "engine/IlCode.h"
#include "engine/MetaNames.h"
#include "kit/Page.h"
#include "kit/PageCommand.h"
#include "tools/HexEditorPage.h"

#include <QAbstractTableModel>
#include <memory>

namespace vorlith {

class MethodListModel : public QAbstractTableModel, public DumpTextSource {
    Q_OBJECT
  public:
    enum Column { ColToken, ColMethod, ColRva, ColOffset, ColumnCount };
    MethodListModel(const PeFile& pe, const std::unique_ptr<MetadataNames>& names, QObject* parent = nullptr);
    void refresh();
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    QString dumpText(int row, int column) const override;

  private:
    const PeFile& m_pe;
    const std::unique_ptr<MetadataNames>& m_names;
};

class IlInstructionModel : public QAbstractTableModel, public DumpTextSource {
    Q_OBJECT
  public:
    IlInstructionModel(const PeFile& pe, QObject* parent = nullptr);
    void show(const MethodBody* body, const MetadataNames* names);
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    QString dumpText(int row, int column) const override;

  private:
    const PeFile& m_pe;
    const MethodBody* m_body = nullptr;
    const MetadataNames* m_names = nullptr;
};

class MethodBodyPage : public Page {
    Q_OBJECT
  public:
    explicit MethodBodyPage(PeFile& pe, QObject* parent = nullptr);

    // The method list, the header, the instructions and the clauses.
    QList<QAbstractItemModel*> grids() override {
        return {&m_methods, &m_header, &m_instructions, &m_clauses};
    }
    QStringList dumpNotes() override;

    MethodListModel* methods() { return &m_methods; }
    TextTableModel* header() { return &m_header; }
    IlInstructionModel* instructions() { return &m_instructions; }
    TextTableModel* clauses() { return &m_clauses; }
    HexEditorPage* hexEditor() { return &m_hex; }
    const MethodBody& body() const { return m_body; }
    const MetadataNames& names() const { return *m_names; }

    // Shows Method row `row` (counted from 1); false for no such row.
    bool selectMethod(uint32_t row);
    uint32_t selectedMethod() const { return m_selected; }
    // A MethodDef token (0x06...) or "Type::Name".
    bool selectMethodText(const QString& text, QString* why);
    // Why the selected body is not shown whole; empty when it is.
    QString errorText() const { return MethodErrorText(m_body); }

    // The hex editor at instruction k's bytes, selected.
    bool showInHexEditor(int k);
    QList<PageCommand> rowCommands(int k);

    // The image changed: read the names and the selected body again.
    void imageChanged();

  signals:
    // Another method is shown (or the same one read again).
    void methodShown();
    // "Edit Bytes…": the widget gives the hex editor the keyboard.
    void editBytesRequested();

  private:
    PeFile& m_pe;
    std::unique_ptr<MetadataNames> m_names;
    MethodListModel m_methods;
    TextTableModel m_header;
    IlInstructionModel m_instructions;
    TextTableModel m_clauses;
    HexEditorPage m_hex;
    MethodBody m_body;
    uint32_t m_selected = 0;
};

// The page registry's maker.
std::unique_ptr<Page> MakeMethodBodyPage(const PageSource& source);

} // namespace vorlith
