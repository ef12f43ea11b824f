// The sort direction of a table column.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>

namespace zantaro::kit {

namespace SortStates {
Q_NAMESPACE
QML_NAMED_ELEMENT(SortState)

enum class SortState { None, Up, Down };
Q_ENUM_NS(SortState)
}  // namespace SortStates

using SortState = SortStates::SortState;

// One step of a header tap on the sorted column: none -> up -> down -> none.
constexpr SortState nextSortState(SortState state) {
    switch (state) {
        case SortState::None:
            return SortState::Up;
        case SortState::Up:
            return SortState::Down;
        case SortState::Down:
            return SortState::None;
    }
    return SortState::None;
}

}  // namespace zantaro::kit
