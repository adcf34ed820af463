// The address converter: one address of the image as VA, RVA and file
// offset. Whichever form is typed drives the other two; the embedded hex
// editor over the whole image then goes to the file offset.
#pragma once

#include "kit/Page.h"
#include "tools/HexEditorPage.h"

#include <QAbstractTableModel>
#include <QVector>

namespace vorlith {

class AddressConverterPage;

enum AddressRow { RowVa = 0, RowRva = 1, RowFileOffset = 2 };

// 3 rows x 2 columns: the fixed captions, and the values as hex text (empty
// until something is typed). Only the value column is edited.
class AddressGridModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    explicit AddressGridModel(AddressConverterPage& page);
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    void refresh();

  private:
    AddressConverterPage& m_page;
};

class AddressConverterPage : public Page {
    Q_OBJECT
  public:
    explicit AddressConverterPage(PeFile& pe, QObject* parent = nullptr);
    QList<QAbstractItemModel*> grids() override { return {&m_model}; }
    AddressGridModel* model() { return &m_model; }
    HexEditorPage* hexEditor() { return &m_hex; }

    static QString caption(int row);
    QString value(int row) const { return m_values[row]; }
    // Hex digits a value of `row` may have: 16 for the VA of a PE32+ image, else 8.
    int valueWidth(int row) const;
    // Column widths in pixels (-1 keeps the view's default): a wider value
    // column for the 16 digits of a PE32+ VA.
    QVector<int> columnWidths() const;

    // The end of an in-place edit of `row`: false (nothing changes) when the
    // text is refused; else all three values and the hex editor follow.
    bool commit(int row, const QString& text);
    // `field` is a row's key (VA, RVA, FileOffset) or, in any case, its caption.
    bool setField(const QString& field, const QString& text, QString* why) override;
    void listFields(const FieldVisitor& visit) override;

  private:
    QString formatVa(uint64_t va) const;

    PeFile& m_pe;
    QString m_values[3];
    AddressGridModel m_model;
    HexEditorPage m_hex;
};

// The page registry's maker.
std::unique_ptr<Page> MakeAddressConverterPage(const PageSource& source);

} // namespace vorlith
