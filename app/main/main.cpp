// The application's entry. The proxy core's run time is already up: it
// starts while the core's library loads.
#include "main/application.h"

int main(int argc, char** argv) {
    return zantaro::app::runApplication(argc, argv);
}
