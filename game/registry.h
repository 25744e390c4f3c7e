// Every component type the game's content can name.
#pragma once

#include "platform/core/content.h"

namespace sk {

void RegisterGameComponents(ComponentRegistry& r);
// Platform types too (widgets, physics, audio, animation, visuals): what a scene file needs.
void RegisterAllComponents(ComponentRegistry& r);

}  // namespace sk
