// The shared part of the list grids, over a grid held in memory: which edits
// reach a subclass's write at all, and what an accepted edit reports.
#include "kit/CellGridModel.h"

#include "engine/Journal.h"

#include <gtest/gtest.h>

#include <vector>

using namespace vorlith;

namespace {

const char* const kTitles[] = {"Key", "Value"};

// Item n: a grey key and a name cell that is editable unless locked. The
// write stores the text in upper case and refuses "bad".
class MemoryGrid : public CellGridModel {
  public:
    struct Item {
        QString value;
        bool editable;
    };
    MemoryGrid(std::vector<Item> items, bool fixedSelectable)
        : CellGridModel(image, kTitles, nullptr), items(std::move(items)),
          m_fixedSelectable(fixedSelectable) {}

    PeFile image;
    std::vector<Item> items;
    int writes = 0;

  protected:
    int rows() const override { return kFirstItemRow + int(items.size()); }
    QString offsetText(int column) const override { return QStringLiteral("off%1").arg(column); }
    QString typeText(int column) const override { return QStringLiteral("type%1").arg(column); }
    GridCell itemCell(int item, int column) const override {
        const Item& it = items[size_t(item)];
        if (column == 0) return GridCell::Grey(QString::number(item));
        return it.editable ? GridCell::Name(it.value) : GridCell::Text(it.value);
    }
    bool writeCell(int item, int column, const CellValue& value, std::optional<QString>&) override {
        EXPECT_EQ(column, 1);
        ++writes;
        if (value.text == QLatin1String("bad")) return false;
        items[size_t(item)].value = value.text.toUpper();
        return true;
    }
    bool fixedRowsSelectable() const override { return m_fixedSelectable; }

  private:
    bool m_fixedSelectable;
};

MemoryGrid TwoItems(bool fixedSelectable = true) {
    return MemoryGrid({{QStringLiteral("abc"), true}, {QStringLiteral("locked"), false}}, fixedSelectable);
}

struct RefusedEdit {
    const char* what;
    int row, column;
};

class CellGridRefuses : public testing::TestWithParam<RefusedEdit> {};

// None of these may reach the write, whatever the text.
TEST_P(CellGridRefuses, WithoutWriting) {
    const RefusedEdit& e = GetParam();
    MemoryGrid g = TwoItems();
    EXPECT_FALSE(g.setData(g.index(e.row, e.column), QStringLiteral("7"))) << e.what;
    QString stored = QStringLiteral("untouched");
    EXPECT_FALSE(g.commit(e.row, e.column, QStringLiteral("7"), &stored)) << e.what;
    EXPECT_EQ(stored, QStringLiteral("untouched")) << e.what;
    EXPECT_EQ(g.writes, 0) << e.what;
}

INSTANTIATE_TEST_SUITE_P(Cases, CellGridRefuses,
                         testing::Values(RefusedEdit{"offsets row", CellGridModel::kOffsetsRow, 1},
                                         RefusedEdit{"types row", CellGridModel::kTypesRow, 1},
                                         RefusedEdit{"grey cell", CellGridModel::rowOfItem(0), 0},
                                         RefusedEdit{"read-only cell", CellGridModel::rowOfItem(1), 1},
                                         RefusedEdit{"row past the end", CellGridModel::rowOfItem(2), 1},
                                         RefusedEdit{"negative row", -1, 1},
                                         RefusedEdit{"column past the end", CellGridModel::rowOfItem(0), 2}));

TEST(CellGrid, SetDataTakesOnlyTheEditRole) {
    MemoryGrid g = TwoItems();
    EXPECT_FALSE(g.setData(g.index(CellGridModel::rowOfItem(0), 1), QStringLiteral("7"), Qt::DisplayRole));
    EXPECT_EQ(g.writes, 0);
    EXPECT_TRUE(g.setData(g.index(CellGridModel::rowOfItem(0), 1), QStringLiteral("7")));
    EXPECT_EQ(g.writes, 1);
}

// The text a cell shows is accepted without a write, even where the write
// would refuse it.
TEST(CellGrid, UnchangedTextIsNoWrite) {
    MemoryGrid g({{QStringLiteral("bad"), true}}, true);
    QString stored;
    EXPECT_TRUE(g.commit(CellGridModel::rowOfItem(0), 1, QStringLiteral("bad"), &stored));
    EXPECT_EQ(stored, QStringLiteral("bad"));
    EXPECT_EQ(g.writes, 0);
}

// `stored` is what the cell shows after the write, not what was typed; a
// refused write leaves it alone.
TEST(CellGrid, StoredIsTheCellAfterTheWrite) {
    MemoryGrid g = TwoItems();
    const int row = CellGridModel::rowOfItem(0);
    QString stored;
    ASSERT_TRUE(g.commit(row, 1, QStringLiteral("xyz"), &stored));
    EXPECT_EQ(stored, QStringLiteral("XYZ"));
    stored = QStringLiteral("untouched");
    EXPECT_FALSE(g.commit(row, 1, QStringLiteral("bad"), &stored));
    EXPECT_EQ(stored, QStringLiteral("untouched"));
    EXPECT_EQ(g.cell(row, 1).text, QStringLiteral("XYZ"));
}

TEST(CellGrid, FlagsFollowTheCells) {
    for (const bool fixedSelectable : {true, false}) {
        MemoryGrid g = TwoItems(fixedSelectable);
        const auto flags = [&](int row, int column) { return g.flags(g.index(row, column)); };
        const Qt::ItemFlags fixed =
            fixedSelectable ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::ItemFlags(Qt::ItemIsEnabled);
        EXPECT_EQ(flags(CellGridModel::kOffsetsRow, 1), fixed);
        EXPECT_EQ(flags(CellGridModel::kTypesRow, 1), fixed);
        EXPECT_EQ(flags(CellGridModel::rowOfItem(0), 0), Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        EXPECT_EQ(flags(CellGridModel::rowOfItem(0), 1),
                  Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable);
        EXPECT_EQ(flags(CellGridModel::rowOfItem(1), 1), Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    }
}

} // namespace
