// Switching protection features off for gamer mode, and back. What each was is kept in the settings
// store, so a restore also works after a crash. Features are reached only through their elements.
// The caller makes sure that one switch runs at a time.
#pragma once

#include "src/engine/server_comm.h"

namespace zv {

enum class FeatureGroup { kIntrusionPrevention, kAutoUpdate, kAutoProtect, kShields };

// Switching off also has the group's health ignored, until it is restored.
HRESULT SwitchOffFeatures(ElementProvider& provider, FeatureGroup group);
HRESULT RestoreFeatures(ElementProvider& provider, FeatureGroup group);

// Switches off the groups that the user's options select, and stops at the first failure.
HRESULT ApplyGamerModeDisables(ElementProvider& provider);

struct Restored {
  HRESULT answer = S_OK;
  // False while the mode still holds something of its own: a health that it ignored, or the saved
  // state of a feature that has come back, as when the store refuses to let go of them. Then the
  // mode must not end, since nothing would explain the status that it hides.
  bool released = true;
};

// Restores every group, whether or not one fails. A feature that did not handle or failed its
// restore keeps its saved state and makes the answer kNotHandled, or the failure; its health is
// heeded again all the same, so that no status hides a feature that stays off.
Restored RestoreFeatureSwitches(ElementProvider& provider);

// Whether a group is still switched off: a state is saved, or a health ignored for the mode.
bool AreFeaturesSwitchedOff(ElementProvider& provider);

}  // namespace zv
