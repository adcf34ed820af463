// A request from one page to show something on another: the window selects
// the node that shows it and hands the request to that node's page.
#pragma once

#include <QMetaType>
#include <QtGlobal>

namespace vorlith {

struct PageJump {
    enum Target {
        MethodBody, // the body of a method; `value` is its MethodDef token
    };
    Target target = MethodBody;
    quint64 value = 0;
};

} // namespace vorlith

Q_DECLARE_METATYPE(vorlith::PageJump)
