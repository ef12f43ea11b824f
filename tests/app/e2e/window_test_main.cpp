// The main of every window test binary.
#include "app/e2e/app_window_fixture.h"

int main(int argc, char** argv) {
    return zantaro::test::runWindowTestsEachInItsOwnProcess(argc, argv);
}
