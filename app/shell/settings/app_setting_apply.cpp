// The ordered hand-over of the saved port settings, then the rebuild of the
// port table over the range just set: the one part of AppSetting that drives
// the port table rather than the settings file.
#include "shell/settings/app_setting.h"

#include "shell/core_link/core_call_queue.h"
#include "shell/settings/core_settings.h"
#include "shell/state/szantaro_state.h"

namespace zantaro::shell {

void AppSetting::applyToCore(std::function<void()> completion) const {
    runInCoreOrder([] { settings::handToCore(settings::CoreSettings::portRange); });
    // Queued behind the hand-over, so the probes cover the range just set.
    SZantaroState::shared().withPortStatesSync(std::move(completion));
}

}  // namespace zantaro::shell
