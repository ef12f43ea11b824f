// The port test indicator's state for QML: TestProgressMachine on the real
// clock, with its one-second runner tick. The view writes `state` and binds
// its three shapes to stateX, stateX2 and currentState.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QTimer>

#include "kit/animations/deadline_waker.h"
#include "kit/animations/test_progress_machine.h"

namespace zantaro::kit {

class TestLoadingState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double state READ state WRITE setState NOTIFY stateChanged)
    Q_PROPERTY(double stateX READ stateX NOTIFY valuesChanged)
    Q_PROPERTY(double stateX2 READ stateX2 NOTIFY valuesChanged)
    Q_PROPERTY(double currentState READ currentState NOTIFY valuesChanged)

public:
    static constexpr int kTickMs = 1000;

    explicit TestLoadingState(QObject* parent = nullptr);

    double state() const { return machine_.state(); }
    void setState(double state);
    double stateX() const { return machine_.values().stateX; }
    double stateX2() const { return machine_.values().stateX2; }
    double currentState() const { return machine_.values().currentState; }

    // The view is on screen: the bar rests full and the runner tick runs.
    Q_INVOKABLE void appear();
    // The view left the screen: no more ticks.
    Q_INVOKABLE void disappear();

signals:
    void stateChanged();
    void valuesChanged();
    // The check mark of a finished test is whole.
    void completed();

private:
    void apply(const TestLoadingValues& before, bool checkWhole);

    TestProgressMachine machine_;
    DeadlineWaker waker_;
    QTimer tick_;
};

}  // namespace zantaro::kit
