// A page made of one field grid: the header pages, the .NET header pages and
// every other page that shows one structure.
#pragma once

#include "kit/FieldGridModel.h"
#include "kit/Page.h"

#include <QVector>
#include <memory>

namespace vorlith {

class FieldPage : public Page {
    Q_OBJECT
  public:
    FieldPage(std::unique_ptr<FieldGridModel> model, QVector<int> columnWidths, QObject* parent = nullptr);
    QList<QAbstractItemModel*> grids() override { return {m_model}; }
    FieldGridModel* model() const { return m_model; }
    bool setField(const QString& field, const QString& text, QString* why) override;
    void listFields(const FieldVisitor& visit) override { m_model->listFields(visit); }
    // Column widths in pixels; -1 keeps the view's default.
    QVector<int> columnWidths() const;

  private:
    FieldGridModel* m_model;
    QVector<int> m_widths;
};

} // namespace vorlith
