#include "platform/widgets/focus.h"

#include <QApplication>
#include <QFocusEvent>
#include <QHash>
#include <QMdiSubWindow>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <vector>

namespace platform {
namespace {

constexpr const char* kAttachedName = "platformFocusEvents";
constexpr int kMaxRedirects = 16;  // a handler pair that keeps moving the focus back and forth

class AttachedFocusEvents : public QObject, public FocusEvents {
public:
    explicit AttachedFocusEvents(QWidget* owner) : QObject(owner) { setObjectName(kAttachedName); }
};

using Chain = std::vector<QPointer<QWidget>>;

// The form a widget belongs to: its window, or its child window inside an MDI area. Focus
// moving between forms fires nothing; each form keeps its own active control.
QWidget* scopeOf(QWidget* w) {
    for (QWidget* p = w; p; p = p->parentWidget()) {
        if (p->isWindow() || qobject_cast<QMdiSubWindow*>(p)) return p;
    }
    return nullptr;
}

// w and its ancestors up to (not including) its form, innermost first.
Chain chainOf(QWidget* w) {
    Chain chain;
    if (!w) return chain;
    QWidget* scope = scopeOf(w);
    for (QWidget* p = w; p && p != scope; p = p->parentWidget()) chain.emplace_back(p);
    return chain;
}

bool contains(const Chain& chain, const QWidget* w) {
    return std::any_of(chain.begin(), chain.end(), [w](const QPointer<QWidget>& p) { return p == w; });
}

class FocusLayer : public QObject {
public:
    static FocusLayer* instance;

    explicit FocusLayer(QApplication* app) : QObject(app) {
        connect(app, &QApplication::focusChanged, this, &FocusLayer::onFocusChanged);
        app->installEventFilter(this);
    }
    ~FocusLayer() override {
        if (instance == this) instance = nullptr;
    }

    bool running() const { return running_; }

    // A focus request for a form whose window is not active: where the focus goes when the
    // window comes back.
    void requestFocus(QWidget* w) {
        if (QWidget* scope = scopeOf(w)) pending_[scope] = w;
    }

protected:
    bool eventFilter(QObject* receiver, QEvent* e) override {
        switch (e->type()) {
        case QEvent::FocusIn: lastReason_ = static_cast<QFocusEvent*>(e)->reason(); break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            if (swallowTarget_ && receiver->isWidgetType()) {
                auto* w = static_cast<QWidget*>(receiver);
                if (w == swallowTarget_ || swallowTarget_->isAncestorOf(w)) {
                    swallowRelease_ = w;
                    swallowTarget_ = nullptr;
                    return true;
                }
            }
            break;
        case QEvent::MouseButtonRelease:
            if (swallowRelease_ && receiver == swallowRelease_) {
                swallowRelease_ = nullptr;
                return true;
            }
            break;
        default: break;
        }
        return false;
    }

private:
    struct WindowState {
        QPointer<QWidget> current;
        Chain chain;  // the current control's containers when it got the focus
    };

    // A window coming back to the front (a message box closed, the user back from another
    // program) gets the focus back on its form's control: the one the form had, or the one
    // a handler asked for meanwhile. Qt may land it elsewhere (an MDI child repeats the Tab
    // that last entered its frame); that is no move of the user, so it is undone and fires
    // nothing. Otherwise a check that failed on its exit would run, and show its message,
    // again each time its message box closed.
    // The control the focus goes back to in form `scope`; null: no opinion.
    QWidget* activationTarget(QWidget* scope) {
        QPointer<QWidget> asked = pending_.take(scope);
        if (asked && CanFocus(asked)) return asked;
        auto it = windows_.find(scope);
        if (it != windows_.end() && it->current && CanFocus(it->current)) return it->current;
        return nullptr;
    }

    bool redirectActivation(QWidget* now, QWidget* scope) {
        if (lastReason_ != Qt::ActiveWindowFocusReason) return false;
        QWidget* target = activationTarget(scope);
        if (!target || target == now) return false;
        restoring_ = true;
        target->setFocus(Qt::ActiveWindowFocusReason);
        restoring_ = false;
        WindowState& state = windows_[scope];
        // A control asked for while the window was away is entered as any move would be.
        if (state.current != target) dispatch(scope, state, target, Qt::OtherFocusReason);
        return true;
    }

    void onFocusChanged(QWidget*, QWidget* now) {
        if (restoring_ || !now) return;
        QWidget* window = scopeOf(now);
        if (!running_ && redirectActivation(now, window)) return;
        if (running_) {
            if (window == runningWindow_) redirect_ = now;
            return;
        }
        WindowState& state = windows_[window];
        if (state.current == now) return;
        // The form's own frame taking the focus (an MDI child being closed or minimised)
        // is no control: nothing is left or entered, and the control that had the focus
        // stays the one a later move leaves. A form being hidden hands the focus on
        // inside itself without anybody leaving a control either.
        if (now == window) return;
        if (!window->isVisible()) {
            state.current = now;
            state.chain = chainOf(now);
            return;
        }
        const Qt::FocusReason reason = lastReason_;
        dispatch(window, state, now, reason);
    }

    // One focus change inside a window: exits, then enters, following redirects.
    void dispatch(QWidget* window, WindowState& stateRef, QWidget* target, Qt::FocusReason reason) {
        running_ = true;
        runningWindow_ = window;
        QPointer<QWidget> windowGuard(window);
        const QPointer<QWidget> original = stateRef.current;
        const QPointer<QWidget> clicked = target;
        const Chain originalChain = stateRef.chain;
        Chain pos = originalChain;  // where the layer stands: containers entered and not exited
        std::erase_if(pos, [](const QPointer<QWidget>& p) { return p.isNull(); });
        QPointer<QWidget> goal = target;
        std::vector<std::exception_ptr> failures;
        bool refused = false;

        for (int round = 0; round < kMaxRedirects && goal; ++round) {
            redirect_ = nullptr;
            std::exception_ptr failure;
            const Chain to = chainOf(goal);
            // Exits, innermost first.
            while (!pos.empty() && !contains(to, pos.front())) {
                QPointer<QWidget> w = pos.front();
                pos.erase(pos.begin());
                // A control disabled under the focus (its panel being disabled) cannot keep
                // it, so its checks have nothing to refuse: its exit runs nothing.
                if (FocusEvents* fe = w && w->isEnabled() ? findFocusEvents(w) : nullptr) failure = runExit(*fe);
                if (failure || (redirect_ && redirect_ != goal)) break;
            }
            // Enters, outermost first.
            if (!failure && !(redirect_ && redirect_ != goal)) {
                for (auto it = to.rbegin(); it != to.rend(); ++it) {
                    const QPointer<QWidget>& w = *it;
                    if (!w || contains(pos, w)) continue;
                    pos.insert(pos.begin(), w);
                    if (FocusEvents* fe = findFocusEvents(w)) failure = runEnter(*fe);
                    if (failure || (redirect_ && redirect_ != goal)) break;
                }
            }
            if (failure) failures.push_back(failure);
            if (redirect_ && redirect_ != goal) {
                goal = redirect_;
                if (failure && (goal == original || contains(originalChain, goal))) {
                    // Moved back where it was (or to its grid): the change is simply refused.
                    pos = chainOf(goal);
                    break;
                }
                continue;
            }
            if (failure) refused = true;
            break;
        }

        if (refused) {
            // Back to the control that had the focus, or, when it went away meanwhile (a
            // grid's cell editor closed by its commit), to its nearest focusable container.
            QWidget* back = nullptr;
            for (const QPointer<QWidget>& w : originalChain) {
                if (w && w->isVisible() && w->isEnabled() && w->focusPolicy() != Qt::NoFocus) {
                    back = w;
                    break;
                }
            }
            if (back) {
                restoring_ = true;
                back->setFocus(Qt::OtherFocusReason);
                restoring_ = false;
                pos = chainOf(back);
            }
        }
        running_ = false;
        runningWindow_ = nullptr;
        if (!windowGuard) return;

        WindowState& state = windows_[window];
        QWidget* focused = window->focusWidget();
        state.current = focused;
        state.chain = pos;
        if (focused && (pos.empty() || pos.front() != focused)) state.chain = chainOf(focused);

        if (reason == Qt::MouseFocusReason && clicked && focused != clicked) swallowTarget_ = clicked;
        for (const std::exception_ptr& f : failures) reportFailure(f);
        if (swallowTarget_) {
            QTimer::singleShot(0, this, [this] { swallowTarget_ = nullptr; });
        }
    }

    static std::exception_ptr runExit(FocusEvents& fe) {
        return capture([&] {
            fe.beforeExit();
            if (fe.OnExit) fe.OnExit();
            fe.afterExit();
        });
    }

    static std::exception_ptr runEnter(FocusEvents& fe) {
        return capture([&] {
            if (fe.OnEnter) fe.OnEnter();
            fe.afterEnter();
        });
    }

    QHash<QWidget*, WindowState> windows_;
    bool running_ = false;
    bool restoring_ = false;
    QWidget* runningWindow_ = nullptr;
    QPointer<QWidget> redirect_;
    Qt::FocusReason lastReason_ = Qt::OtherFocusReason;
    QPointer<QWidget> swallowTarget_;
    QPointer<QWidget> swallowRelease_;
    QHash<QWidget*, QPointer<QWidget>> pending_;
};

FocusLayer* FocusLayer::instance = nullptr;

}  // namespace

FocusEvents::~FocusEvents() = default;

FocusEvents* findFocusEvents(QWidget* w) {
    if (!w) return nullptr;
    if (auto* own = dynamic_cast<FocusEvents*>(w)) return own;
    return w->findChild<AttachedFocusEvents*>(kAttachedName, Qt::FindDirectChildrenOnly);
}

FocusEvents& focusEvents(QWidget* w) {
    if (FocusEvents* fe = findFocusEvents(w)) return *fe;
    return *new AttachedFocusEvents(w);
}

void installFocusLayer() {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app || FocusLayer::instance) return;
    FocusLayer::instance = new FocusLayer(app);
}

QWidget* ActiveControl(const QWidget* form) {
    if (!form) return nullptr;
    // Qt keeps, in every widget, the descendant that last had the focus.
    QWidget* scope = scopeOf(const_cast<QWidget*>(form));
    return scope ? scope->focusWidget() : nullptr;
}

bool CanFocus(const QWidget* w) { return w && w->isEnabled() && w->isVisible() && w->focusPolicy() != Qt::NoFocus; }

void moveFocus(QWidget* w) {
    if (!CanFocus(w)) return;
    if (!w->isActiveWindow() && FocusLayer::instance) FocusLayer::instance->requestFocus(w);
    w->setFocus(Qt::OtherFocusReason);
}

bool focusEventsRunning() { return FocusLayer::instance && FocusLayer::instance->running(); }

}  // namespace platform
