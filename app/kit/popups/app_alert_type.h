// How a toast or an alert banner presents its message. The shell's toast
// record carries it; the kit's banner draws it.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>

namespace zantaro::kit {

namespace AppAlert {
Q_NAMESPACE
QML_NAMED_ELEMENT(AppAlertType)

// Info tells of something that happened where nothing failed (a forward
// moved to another port); the banner draws a warning with the error look.
enum class Type { Error, Success, Info, Warning };
Q_ENUM_NS(Type)
}  // namespace AppAlert

using AppAlertType = AppAlert::Type;

}  // namespace zantaro::kit
