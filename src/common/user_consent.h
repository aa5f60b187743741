// The mark that a setting is the user's own choice, so that the suite does not ask him again.
#pragma once

#include "src/common/zv_settings_helper.h"

namespace zv {

// S_OK or E_FAIL. Any thread may call.
inline HRESULT RecordUserConsent(TextView settings_key) {
  zvSettingsHelper settings;
  const HRESULT opened =
      settings.OpenKey(zvSettingsHelper::kNoWait, settings_key, zvSettingsHelper::Missing::kCreate);
  return Failed(opened) ? opened : settings.SetDword(u"UserConsent", 1);
}

}  // namespace zv
