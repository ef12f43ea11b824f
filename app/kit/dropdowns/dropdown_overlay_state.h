// The root overlay's state machine: which menu's list is on screen
// (`currentElement`, one step behind the model's `selectionElement`), whether
// it is shown, and the one pending step (open, switch, close, or a close
// requested by a click elsewhere). The overlay's QML only lays out and binds.
//
//   Closed --open E--> Opening --0.1 s--> Open --press elsewhere--> Close requested
//   Open --other anchor--> Opening;  Open --same anchor / pick--> Closing --0.1 s--> Closed
//   Close requested --0.15 s, pointer off the list and no anchor focus--> Closing
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QRectF>

#include <optional>

#include "kit/base/kit_scheduler.h"
#include "kit/dropdowns/drop_down_item_model.h"
#include "kit/dropdowns/drop_down_rows_model.h"

namespace zantaro::kit {

class DropdownMenuViewModel;

class DropdownOverlayState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool hasCurrent READ hasCurrent NOTIFY currentChanged)
    // A new id means a new column (scrolled to the top).
    Q_PROPERTY(QString currentId READ currentId NOTIFY currentChanged)
    // The list column in window coordinates: under the anchor, as wide as the
    // anchor, `maxHeight` tall.
    Q_PROPERTY(QRectF columnFrame READ columnFrame NOTIFY currentChanged)
    // False: the list is hidden (raised and transparent); true: in place.
    Q_PROPERTY(bool listShown READ listShown NOTIFY listShownChanged)
    Q_PROPERTY(bool isHover READ isHover WRITE setHover NOTIFY isHoverChanged)
    Q_PROPERTY(bool inited READ inited NOTIFY initedChanged)
    Q_PROPERTY(DropDownRowsModel* rows READ rows CONSTANT)
    // The row of `rows` the keyboard's highlight stands on, or -1.
    Q_PROPERTY(int highlightedRow READ highlightedRow NOTIFY highlightedRowChanged)

public:
    static constexpr double kStepDelay = 0.1;
    static constexpr double kCloseRequestDelay = 0.15;

    // What the pending step will do when it fires.
    enum class Payload { Nothing, Element, CloseRequest };

    // The shared model on the main loop, as the window's overlay uses it.
    explicit DropdownOverlayState(QObject* parent = nullptr);
    DropdownOverlayState(DropdownMenuViewModel& model, KitScheduler& scheduler, QObject* parent = nullptr);

    const std::optional<DropDownElement>& currentElement() const { return current_; }
    bool hasCurrent() const { return current_.has_value(); }
    QString currentId() const { return current_ ? current_->id : QString(); }
    QRectF columnFrame() const;
    bool listShown() const { return listShown_; }
    bool isHover() const { return isHover_; }
    // Pointer tracking over the list column; entering also drops the
    // anchors' focus, so a press on the list never closes it.
    void setHover(bool hover);
    bool inited() const { return inited_; }
    DropDownRowsModel* rows() { return &rows_; }
    int highlightedRow() const { return rows_.highlightedRow(); }

    bool stepPending() const { return ticket_ != 0; }
    Payload payload() const { return payload_; }

    // A mouse-down anywhere in the window.
    Q_INVOKABLE void tapAnyWhere();
    // A click on row `row` of the list as shown (filtered).
    Q_INVOKABLE void pick(int row);

signals:
    void currentChanged();
    void listShownChanged();
    void isHoverChanged();
    void initedChanged();
    void highlightedRowChanged();

private:
    void onSelectionChanged();
    void onStep();
    void replaceStep(double seconds, Payload payload, std::optional<DropDownElement> element = std::nullopt);
    // Arms the 0.1 s step and hides the list at once.
    void armStep(Payload payload, std::optional<DropDownElement> element = std::nullopt);
    void setCurrent(std::optional<DropDownElement> element);
    void refreshRows();
    void refreshHighlight();
    void setListShown(bool shown);
    void setInited(bool inited);

    DropdownMenuViewModel& model_;
    KitScheduler& scheduler_;
    std::optional<DropDownElement> current_;
    bool listShown_ = false;
    bool isHover_ = false;
    bool inited_ = false;
    KitScheduler::Ticket ticket_ = 0;
    Payload payload_ = Payload::Nothing;
    std::optional<DropDownElement> payloadElement_;
    DropDownRowsModel rows_;
};

}  // namespace zantaro::kit
