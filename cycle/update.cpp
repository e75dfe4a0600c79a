/*
 * Writes each UPDATE key in writing order; one index picks both its settingsKeys() entry and its
 * fieldText.
 */
#include "cycle/update.h"

#include "settings/submission_record.h"

namespace kelvora::cycle {

void update(ProfileFile& file, const std::function<std::string(std::size_t)>& fieldText) {
    for (std::size_t i : settingsKeysInWritingOrder())
        file.writeString(settingsKeys()[i].section, settingsKeys()[i].key, fieldText(i));
}

}  // namespace kelvora::cycle
