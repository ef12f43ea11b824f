// The ordered hand-over of the saved port settings. It lives beside the port
// table it rebuilds, so the shell's own library stays free of the table.
#include "app_setting.h"

#include "core_call_queue.h"
#include "szantaro_state.h"

namespace zantaro::shell {

void AppSetting::applyToCore(std::function<void()> completion) const {
    runInCoreOrder([] { AppSetting::shared().handSettingsToCore(); });
    // Queued behind the hand-over, so the probes cover the range just set.
    SZantaroState::shared().withPortStatesSync(std::move(completion));
}

}  // namespace zantaro::shell
