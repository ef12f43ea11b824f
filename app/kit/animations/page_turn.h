// The paging carousel's rules, without a view: where the page row sits while
// dragged and at rest, and which page a released drag lands on. A release
// turns at most one page, wraps around at both ends, and with no width to
// divide by stays on the current page.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>

namespace zantaro::kit {

class PageTurn : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    // How far a flick carries on after the finger lifts: the distance the
    // release speed covers in this many seconds, as a decelerating scroll
    // would travel.
    static constexpr double kFlickCarrySeconds = 0.5;

    explicit PageTurn(QObject* parent = nullptr) : QObject(parent) {}

    // Where the drag puts the row: the finger's translation from the page it
    // started on.
    static double dragOffset(double translation, int index, double width) { return translation - width * index; }
    // The row's x while the finger holds it: it follows the drag but cannot be
    // pulled past the first or the last page.
    static double dragX(double offset, int maxIndex, double width);
    // The row's x at rest on `index`.
    static double restX(int index, double width) { return -index * width; }
    // Where the drag would end if the row kept its release speed for a while;
    // a speed that is not a number counts as none.
    static double predictedEnd(double translation, double velocity);
    // The page a drag released at `predictedEndTranslation` lands on.
    static int target(int index, int maxIndex, double predictedEndTranslation, double width);

    Q_INVOKABLE double dragOffsetFor(double translation, int index, double width) const {
        return dragOffset(translation, index, width);
    }
    Q_INVOKABLE double dragXFor(double offset, int maxIndex, double width) const {
        return dragX(offset, maxIndex, width);
    }
    Q_INVOKABLE double restXFor(int index, double width) const { return restX(index, width); }
    Q_INVOKABLE double predictedEndFor(double translation, double velocity) const {
        return predictedEnd(translation, velocity);
    }
    Q_INVOKABLE int targetFor(int index, int maxIndex, double predictedEndTranslation, double width) const {
        return target(index, maxIndex, predictedEndTranslation, width);
    }
};

}  // namespace zantaro::kit
