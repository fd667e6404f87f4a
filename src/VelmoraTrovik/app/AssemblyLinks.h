#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace velmora {

class AccessibilityWriter;
class GlobalHotKeyService;
class HotkeyToastPresenter;
class IntentSheetPresenter;
class LongSessionCoordinator;
class LongRecordSubmitter;
class RecordsSyncController;
class ShortDictationController;
class WindowRouter;

// What an assembly reaches of the objects the application builds after it:
// each answers null until its owner is built, and once the application
// object is gone. Built by TrovikApp over itself; main thread only.
struct AssemblyLinks {
    // The application's notice, and a text shown in it for a number of
    // seconds (nothing when the notice is not there).
    std::function<HotkeyToastPresenter*()> notice;
    std::function<void(const QString& text, double seconds)> presentToast;
    // The presenter of start-failure sheets.
    std::function<IntentSheetPresenter*()> intentSheets;
    std::function<WindowRouter*()> windowRouter;
    std::function<AccessibilityWriter*()> accessibilityWriter;
    std::function<ShortDictationController*()> shortDictation;
    std::function<GlobalHotKeyService*()> hotKeyService;
    std::function<LongRecordSubmitter*()> longRecordSubmitter;
    std::function<RecordsSyncController*()> recordsSync;
    std::function<LongSessionCoordinator*()> longSessionCoordinator;
    // Asks the delegate to quit the application.
    std::function<void()> requestTermination;
    // The records folder a short dictation started now belongs to.
    std::function<std::optional<QString>()> activeRecordFolder;
};

} // namespace velmora
