// The keyboard back where it came from as a layer's popups close: the
// latest control outside the layer that held it and still shows, after the
// close has reached the rest of the window; nothing after a click, nothing
// over a control that took the keyboard meanwhile.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QQuickItem>
#include <QQuickWindow>

#include <memory>

#include "app/kit/base/window_input.h"
#include "app/kit/kit_gui_app.h"
#include "kit/base/key_press_area.h"
#include "kit/base/keyboard_return.h"

namespace zantaro::kit {
namespace {

using testing::kitGuiApp;

// A control and a menu's entry in the window, a layer with a popup's
// control, and the layer's KeyboardReturn.
class KeyboardBack : public ::testing::Test {
protected:
    void SetUp() override {
        kitGuiApp();
        window = std::make_unique<QQuickWindow>();
        window->resize(300, 300);
        control = new KeyPressArea(window->contentItem());
        menuEntry = new KeyPressArea(window->contentItem());
        layer = new QQuickItem(window->contentItem());
        popupControl = new KeyPressArea(layer);
        back = new KeyboardReturn(layer);
        window->show();
    }

    void key() { testing::pressKey(window.get(), Qt::Key_Return); }
    void click() { testing::clickAt(window.get(), QPointF(150, 150)); }

    // A popup opened (the keyboard goes into it) and closed again.
    void openAndClose() {
        back->setOpen(true);
        popupControl->takeKeyboard();
        back->setOpen(false);
        popupControl->setVisible(false);
    }

    std::unique_ptr<QQuickWindow> window;
    KeyPressArea* control = nullptr;
    KeyPressArea* menuEntry = nullptr;
    QQuickItem* layer = nullptr;
    KeyPressArea* popupControl = nullptr;
    KeyboardReturn* back = nullptr;
};

TEST_F(KeyboardBack, TheLatestControlThatStillShowsTakesItOnceTheCloseWentRound) {
    key();
    control->takeKeyboard();
    menuEntry->takeKeyboard();
    back->setOpen(true);
    popupControl->takeKeyboard();
    menuEntry->setVisible(false);  // the menu went with the pick
    back->setOpen(false);
    popupControl->setVisible(false);
    EXPECT_FALSE(control->hasActiveFocus()) << "given back before the close reached the window";
    QCoreApplication::processEvents();
    EXPECT_TRUE(control->hasActiveFocus());
    EXPECT_TRUE(control->visualFocus());
}

TEST_F(KeyboardBack, APopupAClickOpenedGivesNothingBack) {
    key();
    control->takeKeyboard();
    click();
    openAndClose();
    QCoreApplication::processEvents();
    EXPECT_FALSE(control->hasActiveFocus());
}

TEST_F(KeyboardBack, AControlThatTookTheKeyboardMeanwhileKeepsIt) {
    key();
    control->takeKeyboard();
    openAndClose();
    menuEntry->takeKeyboard();
    QCoreApplication::processEvents();
    EXPECT_TRUE(menuEntry->hasActiveFocus());
}

}  // namespace
}  // namespace zantaro::kit
