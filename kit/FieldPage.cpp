/*
 * Wraps one field grid model as a page that owns it as a Qt child and forwards field edits to it.
 */
#include "kit/FieldPage.h"

namespace vorlith {

FieldPage::FieldPage(std::unique_ptr<FieldGridModel> model, QVector<int> columnWidths, QObject* parent)
    : Page(parent), m_model(model.release()), m_widths(std::move(columnWidths)) {
    m_model->setParent(this);
}

QVector<int> FieldPage::columnWidths() const {
    QVector<int> w = m_widths;
    // Pads or trims to the model's column count; added entries are -1, the default width.
    w.resize(m_model->columnCount(), -1);
    return w;
}

bool FieldPage::setField(const QString& field, const QString& text, QString* why) {
    return SetFieldInGrid(*m_model, field, text, why);
}

} // namespace vorlith
