// GoogleTest's main with a GUI application object on the offscreen platform
// (unless told otherwise), for tests that need what only a GUI application
// has, such as the clipboard.
#include "support/process_environment.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
    zantaro::test::setEnvironmentDefault("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
