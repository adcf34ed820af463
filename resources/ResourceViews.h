// The decoded views of the Resource Viewer: version information, string
// tables, menus, accelerators, message tables, dialogs and icon and cursor
// groups as grids of texts, with what a dialog's preview and a group's
// pictures are drawn from. Every view is a preview: data that does not
// decode gives the reason instead, and the viewer shows its bytes.
#pragma once

#include "engine/ResourceFormats.h"
#include "kit/CellCommit.h"
#include "kit/Page.h"

#include <QAbstractTableModel>
#include <QByteArray>
#include <QRect>
#include <QSize>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

namespace vorlith {

enum class DecodedKind { Version, Strings, Menu, Accelerators, Messages, Dialog, IconGroup, CursorGroup };

struct DecodedGrid {
    QStringList titles;
    QList<QStringList> rows;
    // The column whose cells are edited in place (-1: none), in the first
    // `editableRows` rows (-1: every row).
    int editableColumn = -1;
    int editableRows = -1;
    bool editable(int row, int column) const {
        return column == editableColumn && (editableRows < 0 || row < editableRows);
    }
};

// A member of an icon or cursor group: a file of its one image (.ico or
// .cur) for the picture, empty when the group names an image that is not
// there.
struct GroupMemberPicture {
    uint16_t id = 0;
    QByteArray file;
    QSize size;
};

struct DecodedView {
    DecodedKind kind = DecodedKind::Version;
    // What the tree's listing says of it: "version 1.2.3.4", "menu 7 items".
    QString summary;
    QList<DecodedGrid> grids;
    // Dialog: the template the preview is drawn from.
    DialogTemplate dialog;
    // Icon and cursor groups.
    std::vector<GroupMemberPicture> members;
    // Version: the block the view shows, for edits in place.
    VersionInfo version;
};

// The resource types with a decoded view.
bool HasDecodedView(uint32_t type);

// The data of a member image of a group by its ID; nullopt when missing.
using MemberData = std::function<std::optional<Bytes>(uint16_t id)>;

// The decoded view of resource data of type `type` (a resource ID) named
// `name` (a string table's block); nullopt, with the reason in `why`, when
// the data does not decode.
std::optional<DecodedView> DecodeResourceView(uint32_t type, uint32_t name, ByteView data,
                                              const MemberData& member, QString* why);

// "0409 English (United States)"; the number alone for a language not named.
QString LanguageText(uint16_t language);
// "04B0 Unicode"; the number alone for a code page not named.
QString CodePageText(uint16_t codePage);
// A text as a cell shows it: line breaks and tabs as "\n", "\r", "\t".
QString CellText(const std::u16string& text);

// The version view's rows that are edited: grid 0 rows 0 and 1 (the file
// and product versions), grid 1 every row (a string of a table).
struct VersionCell {
    int grid = 0;
    int row = 0;
};
// Applies a typed text to the version block of a view: a version a.b.c.d
// or a string's value. False, with the reason, when the text is refused.
bool EditVersionBlock(VersionInfo& info, const VersionCell& cell, const QString& text, QString* why);
// The name of the step an edit of that cell makes: the field or key.
QString VersionCellName(const VersionInfo& info, const VersionCell& cell);

// --- dialog previews ---------------------------------------------------------------

// Dialog units in pixels: x by a quarter of the font's average character
// width, y by an eighth of its height, as the system lays dialogs out.
QRect DialogUnitsToPixels(int x, int y, int cx, int cy, QSize baseUnits);
// The base units of a font whose 52 letters measure `alphabetWidth` and whose
// lines are `height` pixels high: the average width rounded, the height.
QSize DialogBaseUnits(int alphabetWidth, int height);

enum class ControlKind {
    PushButton,
    DefaultButton,
    CheckBox,
    RadioButton,
    GroupBox,
    Label,
    Edit,
    ListBox,
    ComboBox,
    ScrollBar,
    Picture,
    Other,
};
ControlKind ControlKindOf(const DialogControl& control);
// The text a control shows: its text, or its class for one without a text.
QString ControlText(const DialogControl& control);

// --- the grids as models ---------------------------------------------------------------

// A decoded grid for a view, its editable cells committed by the grids' one
// rule (CommitCell) through `write`, in an undo step named by `stepName`.
class DecodedGridModel : public QAbstractTableModel, public DumpTextSource {
    Q_OBJECT
  public:
    using Write = std::function<bool(int row, const QString& text, QString* why)>;
    using StepName = std::function<QString(int row)>;
    DecodedGridModel(PeFile& pe, DecodedGrid grid, Write write = {}, StepName stepName = {},
                     QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QString dumpText(int row, int column) const override { return m_grid.rows.value(row).value(column); }

    const DecodedGrid& grid() const { return m_grid; }
    // Commits `text` into a cell as the editor does; false, with the reason,
    // when it is refused or fails.
    bool commit(int row, int column, const QString& text, QString* why = nullptr);
    // Why the last commit failed.
    QString lastRefusal() const { return m_refusal; }

  private:
    GridCell cell(int row, int column) const;

    PeFile& m_pe;
    DecodedGrid m_grid;
    Write m_write;
    StepName m_stepName;
    QString m_refusal;
};

} // namespace vorlith
