#pragma once

#include "VelmoraBase/core/LanguageProvider.h"

class QLabel;
class QWidget;

namespace velmora {

// The pieces of the workbench's layered window: the page's blocking as
// assistive technology sees it, the fades of the layers that come and go,
// and the notices at the bottom. Main thread only.
namespace LongSessionWorkbenchLayers {

// Lets a widget named "workbench.page" or "workbench.overlay.preparation"
// hide itself and its children from assistive technology; once per process.
void installBlockablePageAccessible();
// Hides `layer` from assistive technology (a blocked page reports itself
// invisible, and its children with it) or shows it again; `announce` tells
// an active screen reader.
void setAccessibilityHidden(QWidget* layer, bool hidden, bool announce);

// Shows or hides `layer` with a 0.18 s fade, at once under reduce motion;
// while it fades out it takes no clicks.
void setShown(QWidget* layer, bool shown);
// A layer given a slide distance also rises from (and sinks to) that far
// below its place.
void setSlideDistance(QWidget* layer, int distance);

// A notice at the bottom of the window: plain text on its own surface, never
// a click target. The move notice is white on a black capsule; the update
// notice is the page's text on a raised rounded card with a hairline edge.
enum class NoticeLook { move, update };
QLabel* makeNotice(NoticeLook look, LanguageProvider language, QWidget* parent);
// The notice's font in the current language, after its text changed.
void refreshNoticeFont(QLabel* notice);

} // namespace LongSessionWorkbenchLayers

} // namespace velmora
