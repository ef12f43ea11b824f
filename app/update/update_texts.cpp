/*
 * Forwards each failure text of the result card to the "Global" localization table; the up-to-date
 * texts are fixed strings in the header instead.
 */
#include "update/update_texts.h"

#include "shell/base/l10n.h"

namespace zantaro::update {

QString UpdateTexts::titleUpdateFail() const {
    return shell::L10n::Global::titleUpdateFail();
}

QString UpdateTexts::descUpdateFail() const {
    return shell::L10n::Global::descUpdateFail();
}

QString UpdateTexts::titleRetry() const {
    return shell::L10n::Global::titleRetry();
}

QString UpdateTexts::titleCancel() const {
    return shell::L10n::Global::titleCancel();
}

}  // namespace zantaro::update
