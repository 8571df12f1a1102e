// Busy animation over the host's main window (unit Showavi), shown around synchronous
// server calls. It paints before the call starts: ActiveShowAvi returns only once the
// animation is on screen.
#pragma once

#include "host/host_export.h"

#include <string>
#include <utility>

class QWidget;

namespace host::Showavi {

// Kinds of animation: 1 for a server call, 6 while a record becomes current.
enum { AviServer = 1, AviRecord = 6 };

// Shows the animation of `kind` (1 or 6; other kinds show kind 1) over `mainForm`
// (nullptr: the host's main window), with an optional caption. Calls nest: a second call
// shows its kind and caption until its own DeactiveShowAvi, which brings the first one back.
HOST_EXPORT void ActiveShowAvi(QWidget* mainForm, int kind);
HOST_EXPORT void ActiveShowAvi(QWidget* mainForm, int kind, const std::string& caption);

// Ends the innermost animation shown, hiding it when it was the only one; does nothing when
// none is shown.
HOST_EXPORT void DeactiveShowAvi();

// Whether the animation is shown now (for the host and tests).
HOST_EXPORT bool ShowAviActive();

// The animation shown for the length of a scope: it goes off on every way out, a failure
// included.
class [[nodiscard]] Shown {
public:
    Shown(QWidget* mainForm, int kind, const std::string& caption = {}) { ActiveShowAvi(mainForm, kind, caption); }
    ~Shown() { DeactiveShowAvi(); }
    Shown(const Shown&) = delete;
    Shown& operator=(const Shown&) = delete;
};

// Runs fn under the animation of `kind` (with a caption) over the host's main window; the
// animation goes off whether fn returns or raises, and a failure travels on.
template <class Fn>
void UnderShowAvi(int kind, const std::string& caption, Fn&& fn) {
    const Shown busy(nullptr, kind, caption);
    fn();
}

template <class Fn>
void UnderShowAvi(int kind, Fn&& fn) {
    UnderShowAvi(kind, std::string(), std::forward<Fn>(fn));
}

}  // namespace host::Showavi
