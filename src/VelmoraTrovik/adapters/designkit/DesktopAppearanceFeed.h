#pragma once

namespace velmora {

class VLSystemAppearance;

// Feeds the desktop's appearance preferences from the freedesktop settings
// portal into `appearance`: colour scheme, contrast and the animation switch,
// now and on every later change. The portal reader lives as a child of
// `appearance`. Main thread only.
void followDesktopSettingsPortal(VLSystemAppearance& appearance);

} // namespace velmora
