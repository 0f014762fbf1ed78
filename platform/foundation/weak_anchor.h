#pragma once
// Delivers results through a weak handle: an object holds a WeakAnchor as a member and
// hands out callbacks bound to it; once the object (and so the anchor) is gone, those
// callbacks do nothing, so no callback ever reaches a destroyed `this`.
//
// The one habit for callback lifetime, here and in the SDK: all logic runs on one
// sequence (the main queue); a result is delivered once, on that sequence, through a
// weak handle (a callback bound to the owner's anchor), never through a raw `this`
// captured by a callback that may outlive it, and never through a strong capture that
// keeps the owner alive for the callback's sake. Timers are members (platform::Timer),
// so destroying the owner cancels them; delayed work of an owner that can die first is a
// one-shot timer held as a member (RunLoop::scheduleTimer), or a RunLoop::after task
// whose TaskHandle the owner keeps and cancels in its destructor, or an after() task
// bound to the owner's anchor. A dropped after() handle suits only work that owns
// everything it touches.
//
// The weak handle is this anchor. std::weak_ptr from weak_from_this stays in two places,
// where the owner is a shared object anyway: the view and controller tree (platform/
// uikit and the SDK's screens, whose nodes are shared and hand themselves out), and
// objects whose callbacks arrive on another thread (the HTTP transport's core, completed
// on the session's delegate queue), which the thread rules below do not allow for an
// anchor. One exception to "never a strong capture": an object that is its operation's
// only owner (an SDK request service that its caller creates, starts and drops) is kept
// alive by its pending callbacks and repeats until the operation ends, as a weak capture
// would end it without an answer; such a capture says so where it is made.
//
// Thread rules: the anchor is destroyed (or invalidated) on the loop's thread, and the
// bound callbacks must run on that thread too (post them to the main queue); the check
// and the call are then never torn apart by the owner's destruction. alive() tokens may be
// copied and checked anywhere, but a true answer off that thread can be stale at once.

#include <memory>
#include <utility>

namespace platform {

class WeakAnchor {
 public:
  WeakAnchor() : token_(std::make_shared<Token>()) {}
  // Fixed to its owner: copying or moving an owner must not share or steal its anchor.
  WeakAnchor(const WeakAnchor&) = delete;
  WeakAnchor& operator=(const WeakAnchor&) = delete;

  // A token that expires when the anchor is destroyed or invalidated.
  std::weak_ptr<const void> alive() const { return token_; }

  // `fn` wrapped so that calling it does nothing once the anchor is gone. The result
  // returns void and takes whatever arguments `fn` takes.
  template <class F>
  auto bind(F fn) const {
    return [alive = alive(), fn = std::move(fn)](auto&&... args) mutable {
      if (alive.expired()) return;
      fn(std::forward<decltype(args)>(args)...);
    };
  }

  // Makes every callback bound so far do nothing (later binds work again).
  void invalidate() { token_ = std::make_shared<Token>(); }

 private:
  struct Token {};
  std::shared_ptr<const Token> token_;
};

}  // namespace platform
